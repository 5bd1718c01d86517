#include "SiteUpkeep.h"

#include "ChunkStore.h"

#include "PathRules.h"
#include "PendingFile.h"
#include "SignedRelease.h"
#include "SiteLayout.h"

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;

namespace publish {

namespace {

// Removes a release folder: renamed out of the way first, so a folder half removed
// (a stop, a full disk) never keeps a release's name.
bool RemoveFolder(const fs::path& folder, std::string& errorText) {
    std::error_code ec;
    fs::path doomed = folder;
    if (!IsStagingName(folder.filename().string())) {
        doomed = folder.parent_path() / (".staging-removed-" + folder.filename().string());
        fs::rename(folder, doomed, ec);
        if (ec) {
            errorText = "cannot remove " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    fs::remove_all(doomed, ec);
    if (ec)
        errorText = "cannot remove " + doomed.string() + ": " + ec.message();
    return !ec;
}

// "release 3" or "releases 1, 2", in ascending order.
std::string NameReleases(std::vector<long long> numbers) {
    std::sort(numbers.begin(), numbers.end());
    std::string text = numbers.size() == 1 ? "release " : "releases ";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i ? ", " : "") + std::to_string(numbers[i]);
    return text;
}

// The files a site published before release folders serves from its top: those its
// list names, the list itself, the SHA-256 list and the packages.
std::vector<fs::path> TopLevelReleaseFiles(const fs::path& siteDir) {
    std::vector<fs::path> paths;
    std::string list;
    if (ReadSmallFile(siteDir / "launchmd5.txt", kMaxSiteListBytes, list))
        for (const auto& [listPath, md5] : ParseListText(list)) {
            std::string relative = listPath;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            if (RelativePathProblem(relative).empty() &&
                AsciiLower(relative).rfind("varnoq-", 0) != 0)
                paths.push_back(siteDir / relative);
        }
    paths.push_back(siteDir / "launchmd5.txt");
    paths.push_back(siteDir / kSha256ListName);
    std::error_code ec;
    for (fs::directory_iterator it(siteDir, ec), end; !ec && it != end; it.increment(ec))
        if (IsPackageName(it->path().filename().string()))
            paths.push_back(it->path());
    return paths;
}

} // namespace

Outcome RecoverSite(const fs::path& siteDir, const std::string& versionFile, const SiteState& site,
                    std::ostream& notes) {
    std::error_code ec;
    std::string errorText;
    for (fs::directory_iterator it(siteDir / kReleasesFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long long number = ReleaseNumberOfName(name);
        // Without a manifest nothing tells which releases were published: all stay.
        const bool unnamed = site.haveManifest && number > site.release;
        if (!IsStagingName(name) && !unnamed)
            continue;
        if (!RemoveFolder(it->path(), errorText))
            return Outcome::Failed("varnoq-publish: " + errorText);
        notes << "varnoq-publish: removed " << it->path().string()
              << (unnamed ? ", a release an interrupted publish never finished\n"
                          : ", left by an interrupted publish\n");
    }
    for (fs::directory_iterator it(siteDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".publish-") != std::string::npos &&
            it->is_regular_file(ec))
            fs::remove(it->path(), ec);
    }
    // A publish stopped between the signature beside the manifest and the manifest:
    // the live release's own signature is the right one, for its own manifest. One
    // renewed by --refresh has a signature of its own beside it.
    if (site.liveInReleaseFolder && site.manifestText == site.ownManifestText) {
        const fs::path own = site.liveFolder / (versionFile + ".sig");
        const fs::path top = siteDir / (versionFile + ".sig");
        std::string ownText, topText;
        const bool haveOwn = ReadSmallFile(own, 4096, ownText);
        const bool haveTop = ReadSmallFile(top, 4096, topText);
        if (!haveOwn && haveTop) {
            // An unsigned release went live and its publish stopped before the old
            // signature was removed.
            fs::remove(top, ec);
            notes << "varnoq-publish: removed the signature of an earlier release beside "
                  << versionFile << "\n";
        } else if (haveOwn && (!haveTop || topText != ownText)) {
            if (!WriteFileAtomically(top, ownText, errorText))
                return Outcome::Failed("varnoq-publish: " + errorText);
            notes << "varnoq-publish: put release " << site.release << "'s signature back beside "
                  << versionFile << "\n";
        }
    }
    return Outcome::Success();
}

Outcome PruneReleases(const fs::path& siteDir, const SiteState& site, int keep, bool dryRun,
                      std::ostream& report) {
    std::vector<long long> published;
    for (long long number : site.releases)
        if (number <= site.release)
            published.push_back(number);
    std::sort(published.rbegin(), published.rend());
    std::vector<long long> kept, removed;
    for (std::size_t i = 0; i < published.size(); ++i)
        (static_cast<int>(i) < keep ? kept : removed).push_back(published[i]);
    // The top's files are the oldest release of a site that had them.
    const bool pruneTop = site.liveInReleaseFolder && static_cast<int>(published.size()) >= keep;
    std::vector<fs::path> topFiles;
    if (pruneTop)
        for (const fs::path& path : TopLevelReleaseFiles(siteDir))
            if (platform::GetHostEntry(path, false).kind == platform::HostEntryKind::File)
                topFiles.push_back(path);
    const char* verb = dryRun ? "would remove" : "removed";
    if (removed.empty() && topFiles.empty()) {
        report << "prune: nothing to remove";
        if (!kept.empty())
            report << "; kept " << NameReleases(kept);
        report << "\n";
        return PruneChunkStore(siteDir, {}, dryRun, report);
    }
    if (!dryRun) {
        std::string errorText;
        for (long long number : removed)
            if (!RemoveFolder(ReleaseFolder(siteDir, number), errorText))
                return Outcome::Failed("varnoq-publish: " + errorText);
        std::error_code ec;
        for (const fs::path& path : topFiles) {
            fs::remove(path, ec);
            // Folders the removed files leave empty go too.
            for (fs::path folder = path.parent_path(); folder != siteDir && !folder.empty();
                 folder = folder.parent_path())
                if (!fs::is_empty(folder, ec) || !fs::remove(folder, ec))
                    break;
        }
    }
    report << "prune: " << verb;
    if (!removed.empty())
        report << " " << NameReleases(removed);
    if (!topFiles.empty())
        report << (removed.empty() ? "" : " and") << " " << topFiles.size()
               << " files of the site's top (from before release folders)";
    report << "; kept " << NameReleases(kept) << "\n";
    return PruneChunkStore(siteDir, std::set<long long>(removed.begin(), removed.end()), dryRun,
                           report);
}

} // namespace publish
