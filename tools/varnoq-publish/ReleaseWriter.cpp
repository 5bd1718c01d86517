#include "ReleaseWriter.h"

#include "FileIo.h"
#include "PackageWriter.h"
#include "PendingFile.h"
#include "ReleaseExpiry.h"
#include "SiteLayout.h"
#include "StepPause.h"
#include "StopRequest.h"

#include <thread>

namespace fs = std::filesystem;

namespace publish {

namespace {

// The package is packed while the single files are linked or copied; both only read
// their sources.
Outcome PackAndMirror(const std::vector<GameFile>& files, const fs::path& folder,
                      const fs::path& linkFrom, const fs::path& packagePath, int level,
                      const std::string& comment, MirrorTally& tally) {
    std::atomic<bool>& stop = StopFlag();
    Outcome packageOutcome;
    std::thread packer;
    if (!packagePath.empty())
        packer = std::thread([&] {
            packageOutcome = WritePackage(files, packagePath, level, comment, stop);
            if (!packageOutcome.Ok())
                stop = true;
        });
    Outcome mirrorOutcome = MirrorGameFiles(files, folder, linkFrom, stop, tally);
    if (!mirrorOutcome.Ok())
        stop = true;
    if (packer.joinable())
        packer.join();
    for (const Outcome* outcome : {&mirrorOutcome, &packageOutcome})
        if (!outcome->Ok() && outcome->message != kCancelled)
            return {outcome->code, outcome->message + "; the site serves the release it served "
                                                      "before"};
    if (stop)
        return Outcome::Failed("varnoq-publish: interrupted; the site serves the release it "
                               "served before");
    return Outcome::Success();
}

// A release folder under its staging name, removed again unless it took its name.
class StagedRelease {
public:
    explicit StagedRelease(fs::path folder) : m_folder(std::move(folder)) {}
    ~StagedRelease() {
        if (!m_named) {
            std::error_code ec;
            fs::remove_all(m_folder, ec);
        }
    }
    StagedRelease(const StagedRelease&) = delete;
    StagedRelease& operator=(const StagedRelease&) = delete;

    const fs::path& Folder() const { return m_folder; }
    bool Name(const fs::path& final, std::string& errorText) {
        std::error_code ec;
        if (platform::GetHostEntry(final, false).kind != platform::HostEntryKind::Missing) {
            errorText = "cannot name the new release " + final.string() +
                        ": something of that name is in the way; remove it from the site";
            return false;
        }
        fs::rename(m_folder, final, ec);
        if (ec) {
            errorText = "cannot rename " + m_folder.string() + " to " + final.string() + ": " +
                        ec.message();
            return false;
        }
        m_named = true;
        return true;
    }

private:
    fs::path m_folder;
    bool m_named = false;
};

Outcome WriteFailure(const std::string& errorText) {
    return Outcome::Failed("varnoq-publish: " + errorText +
                           "; the site serves the release it served before");
}

} // namespace

std::string ManifestText(const ReleasePlan& plan, long long release, const std::string& mainClient,
                         long long fileSizeKiB, bool signing) {
    std::string text = "mainmini:" + std::to_string(plan.mainMini) + "\nmainclient:" + mainClient +
                       "\nlaunchmd5:" + Md5OfText(plan.lists.launchList) +
                       "\nfilesize:" + std::to_string(fileSizeKiB) +
                       "\ncdn:" + ReleaseCdn(plan.siteBase, release) + "\n";
    if (!plan.mirrorBases.empty()) {
        // Each mirror serves the same site: the release is in the same folder there.
        std::string mirrors;
        for (const std::string& base : plan.mirrorBases)
            mirrors += (mirrors.empty() ? "" : ";") + ReleaseCdn(base, release);
        text += "cdnmirrors:" + mirrors + "\n";
    }
    text += "release:" + std::to_string(release) + "\n";
    if (!plan.chunks.indexList.empty())
        text += "launchindex:" + Sha256OfText(plan.chunks.indexList) +
                "\nlaunchindexsize:" + std::to_string(plan.chunks.indexList.size()) + "\n";
    if (signing)
        text += ExpiresLine(plan.expires) + SignedLines(plan.facts) + LauncherLines(plan.launcher);
    return text;
}

Outcome PackageFacts(const fs::path& package, bool signing, SignedFacts& facts,
                     long long& fileSizeKiB) {
    const platform::HostEntry info = platform::GetHostEntry(package, true);
    if (info.kind != platform::HostEntryKind::File)
        return Outcome::Failed("varnoq-publish: the package " + package.string() + " is gone");
    fileSizeKiB = (static_cast<long long>(info.size) + 1023) / 1024;
    facts.packageSize = info.size;
    if (!signing)
        return Outcome::Success();
    std::vector<char> buffer(kIoBufferBytes);
    std::string errorText;
    if (!Sha256OfFile(package, buffer.data(), facts.packageSha256, facts.packageSize, errorText))
        return Outcome::Failed("varnoq-publish: cannot read " + package.string() + ": " +
                               errorText);
    return Outcome::Success();
}

// Writes the release folder whole under its staging name, names it, then makes it live:
// the signature beside the manifest, then the manifest itself, the one step that
// switches launchers over. Whatever stops before that step leaves the site serving the
// release it served.
Outcome WriteRelease(const PublishOptions& options, ReleasePlan& plan, const ReleaseKey* key,
                     const std::string& mainClient, MirrorTally& tally, bool& packed) {
    const bool signing = key != nullptr;
    std::string errorText;
    StagedRelease staged(StagingFolder(options.siteDir, plan.release));
    std::error_code ec;
    fs::create_directories(staged.Folder(), ec);
    if (ec)
        return WriteFailure("cannot create " + staged.Folder().string() + ": " + ec.message());
    const fs::path package = staged.Folder() / ("vornet_" + std::to_string(plan.mainMini) + ".zip");
    packed = plan.reusablePackage.empty();
    if (!packed && !LinkOrCopy(plan.reusablePackage, package, errorText))
        return WriteFailure(errorText);
    if (Outcome outcome =
            PackAndMirror(plan.files, staged.Folder(), plan.linkFrom, packed ? package : fs::path(),
                          options.level, plan.comment, tally);
        !outcome.Ok())
        return outcome;
    if (signing)
        if (Outcome outcome = WriteLauncherFiles(plan.launcher, staged.Folder()); !outcome.Ok())
            return outcome;
    StepDone("files");
    long long fileSizeKiB = 0;
    if (Outcome outcome = PackageFacts(package, signing, plan.facts, fileSizeKiB); !outcome.Ok())
        return outcome;
    plan.manifest = ManifestText(plan, plan.release, mainClient, fileSizeKiB, signing);
    std::string signature;
    if (signing) {
        signature = key->SignBase64(plan.manifest);
        if (signature.empty())
            return Outcome::Failed("varnoq-publish: OpenSSL could not sign the manifest");
        signature += "\n";
    }
    const fs::path signatureName = options.versionFile + ".sig";
    if (!WriteFileAtomically(staged.Folder() / "launchmd5.txt", plan.lists.launchList, errorText) ||
        (signing && !WriteFileAtomically(staged.Folder() / kSha256ListName, plan.facts.sha256List,
                                         errorText)) ||
        (!plan.chunks.indexList.empty() &&
         !WriteFileAtomically(staged.Folder() / kIndexListName, plan.chunks.indexList,
                              errorText)) ||
        !WriteFileAtomically(staged.Folder() / options.versionFile, plan.manifest, errorText) ||
        (signing && !WriteFileAtomically(staged.Folder() / signatureName, signature, errorText)) ||
        !SyncFileSystemOf(options.siteDir, errorText))
        return WriteFailure(errorText);
    if (StopFlag())
        return Outcome::Failed("varnoq-publish: interrupted; the site serves the release it "
                               "served before");
    StepDone("staged");
    if (!staged.Name(ReleaseFolder(options.siteDir, plan.release), errorText) ||
        !SyncFileSystemOf(options.siteDir, errorText))
        return WriteFailure(errorText);
    StepDone("named");
    // From here on no stop request is looked at: the switch takes two renames.
    const fs::path topSignature = options.siteDir / signatureName;
    if (signing && !WriteFileAtomically(topSignature, signature, errorText))
        return WriteFailure(errorText);
    StepDone("signature");
    if (!WriteFileAtomically(options.siteDir / options.versionFile, plan.manifest, errorText))
        return WriteFailure(errorText);
    StepDone("manifest");
    if (!signing && fs::is_regular_file(fs::symlink_status(topSignature, ec)) &&
        !fs::remove(topSignature, ec))
        return Outcome::Failed("varnoq-publish: release " + std::to_string(plan.release) +
                               " is live, but the old signature " + topSignature.string() +
                               " cannot be removed: " + ec.message());
    if (!SyncFileSystemOf(options.siteDir, errorText))
        return Outcome::Failed("varnoq-publish: release " + std::to_string(plan.release) +
                               " is live, but " + errorText);
    return Outcome::Success();
}

} // namespace publish
