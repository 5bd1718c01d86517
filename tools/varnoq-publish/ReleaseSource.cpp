#include "ReleaseSource.h"

#include "PathRules.h"
#include "SiteState.h"

#include "platform/HostFiles.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace publish {

Outcome ReadReleaseFiles(const fs::path& releaseFolder, long long release,
                         std::vector<GameFile>& files) {
    const std::string name = "release " + std::to_string(release);
    std::string list;
    if (!ReadSmallFile(releaseFolder / "launchmd5.txt", kMaxSiteListBytes, list))
        return Outcome::Refused("varnoq-publish: " + name + " is not in the site (no " +
                                (releaseFolder / "launchmd5.txt").string() + ")");
    files.clear();
    std::string problems;
    for (const auto& [listPath, md5] : ParseListText(list)) {
        std::string relative = listPath;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        if (std::string problem = RelativePathProblem(relative); !problem.empty()) {
            problems += "\n  " + listPath + ": " + problem;
            continue;
        }
        GameFile file;
        file.relative = relative;
        file.listPath = listPath;
        file.hostPath = releaseFolder / relative;
        const platform::HostEntry entry = platform::GetHostEntry(file.hostPath, false);
        if (entry.kind != platform::HostEntryKind::File) {
            problems += "\n  " + listPath + ": missing from " + releaseFolder.string();
            continue;
        }
        file.size = entry.size;
        file.modified = static_cast<std::time_t>(entry.modified);
        file.mode = entry.mode;
        file.md5 = md5;
        files.push_back(std::move(file));
    }
    if (!problems.empty())
        return Outcome::Refused("varnoq-publish: " + name +
                                " cannot be published again:" + problems);
    if (files.empty())
        return Outcome::Refused("varnoq-publish: " + name + "'s list names no file");
    return Outcome::Success();
}

Outcome CheckReleaseFiles(const std::vector<GameFile>& files,
                          const std::vector<std::string>& listedMd5, long long release) {
    std::string problems;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (AsciiLower(listedMd5[i]) != files[i].md5)
            problems += "\n  " + files[i].listPath + " no longer has the bytes its list names";
    if (!problems.empty())
        return Outcome::Refused(
            "varnoq-publish: release " + std::to_string(release) +
            " is damaged in the site and cannot be published again:" + problems);
    return Outcome::Success();
}

} // namespace publish
