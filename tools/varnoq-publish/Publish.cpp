#include "Publish.h"

#include "FileIo.h"
#include "GameHashing.h"
#include "GameTree.h"
#include "PackageWriter.h"
#include "PathRules.h"
#include "PendingFile.h"
#include "ReleaseKey.h"
#include "SignedRelease.h"
#include "SiteMirror.h"
#include "SiteState.h"
#include "StopRequest.h"

#include <thread>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr const char* kStreamingAssets = "stepora_data\\streamingassets\\";
constexpr const char* kCommentPrefix = "varnoq-publish list ";

bool IsInside(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *o != *i)
            return false;
    return true;
}

// Refuses a site folder that is not a folder or overlaps the game folder (the site
// would publish itself, or overwrite the game with its own files).
Outcome CheckSiteFolder(const PublishOptions& options) {
    std::error_code ec;
    if (fs::exists(options.siteDir, ec) && !fs::is_directory(options.siteDir, ec))
        return Outcome::Refused("varnoq-publish: the site folder " + options.siteDir.string() +
                                " is not a folder");
    const fs::path game = fs::canonical(options.gameDir, ec);
    const fs::path site = fs::weakly_canonical(options.siteDir, ec);
    if (ec)
        return Outcome::Refused("varnoq-publish: the site folder " + options.siteDir.string() +
                                " cannot be resolved: " + ec.message());
    if (IsInside(game, site) || IsInside(site, game))
        return Outcome::Refused("varnoq-publish: the site folder and the game folder must not "
                                "lie inside one another");
    return Outcome::Success();
}

struct ListTexts {
    std::string launchList;     // the whole launchmd5.txt
    std::string streamingLines; // its lines under stepora_Data\StreamingAssets
};

ListTexts BuildLists(const std::vector<GameFile>& files) {
    ListTexts texts;
    for (const GameFile& file : files) {
        std::string line = file.listPath + ":" + file.md5 + "\n";
        if (AsciiLower(file.listPath).rfind(kStreamingAssets, 0) == 0)
            texts.streamingLines += line;
        texts.launchList += line;
    }
    return texts;
}

// The package number: kept across publishes so launchers fetch single files, new on the
// first publish and with --full, above every package the site already holds.
Outcome ChoosePackageNumber(const SiteState& site, bool full, long long& number) {
    if (!full && site.mainMini > 0) {
        number = site.mainMini;
        return Outcome::Success();
    }
    number = std::max(site.mainMini, site.highestPackage) + 1;
    if (number > 0x7fffffffLL)
        return Outcome::Refused("varnoq-publish: the next package number would pass "
                                "2147483647, which the launcher cannot read");
    return Outcome::Success();
}

std::string ManifestValue(const SiteState& site, const std::string& key) {
    auto it = site.manifest.find(key);
    return it == site.manifest.end() ? std::string() : it->second;
}

// The package is packed while the single files are copied; both only read the game.
// The single files are in place afterwards, the package still under its temporary name.
Outcome PackAndMirror(const std::vector<GameFile>& files, const PublishOptions& options,
                      const PendingFile& pendingPackage, const std::string& comment,
                      MirrorTally& tally) {
    std::atomic<bool>& stop = StopFlag();
    Outcome packageOutcome;
    std::thread packer;
    if (!pendingPackage.TempPath().empty())
        packer = std::thread([&] {
            packageOutcome =
                WritePackage(files, pendingPackage.TempPath(), options.level, comment, stop);
            if (!packageOutcome.Ok())
                stop = true;
        });
    Outcome mirrorOutcome = MirrorGameFiles(files, options.siteDir, stop, tally);
    if (!mirrorOutcome.Ok())
        stop = true;
    if (packer.joinable())
        packer.join();
    for (const Outcome* outcome : {&mirrorOutcome, &packageOutcome})
        if (!outcome->Ok() && outcome->message != kCancelled)
            return *outcome;
    if (stop)
        return Outcome::Failed("varnoq-publish: interrupted; the launch list and the manifest "
                               "were left as they were");
    return Outcome::Success();
}

// The lists, once everything they name is on disk, then the manifest's signature, then
// the manifest that announces them: a launcher never sees a new manifest without its
// signature. An unsigned manifest takes an earlier signature away with it.
Outcome CommitListAndManifest(const fs::path& siteDir, const std::string& versionFile,
                              const std::string& listText, const std::string& manifestText,
                              const std::string* sha256List, const ReleaseKey* key) {
    std::string errorText;
    if (sha256List && !WriteFileAtomically(siteDir / kSha256ListName, *sha256List, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    PendingFile list;
    if (!list.Create(siteDir / "launchmd5.txt", errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    if (!list.Handle().WriteAll(listText.data(), listText.size()))
        return Outcome::Failed("varnoq-publish: cannot write " + list.TempPath().string() + ": " +
                               platform::HostErrorText());
    if (!SyncFileSystemOf(siteDir, errorText) || !list.Commit(errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    const fs::path signatureFile = siteDir / (versionFile + ".sig");
    if (key) {
        const std::string signature = key->SignBase64(manifestText);
        if (signature.empty())
            return Outcome::Failed("varnoq-publish: OpenSSL could not sign the manifest");
        if (!WriteFileAtomically(signatureFile, signature + "\n", errorText))
            return Outcome::Failed("varnoq-publish: " + errorText);
    }
    if (!WriteFileAtomically(siteDir / versionFile, manifestText, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    std::error_code ec;
    if (!key && fs::is_regular_file(fs::symlink_status(signatureFile, ec)) &&
        !fs::remove(signatureFile, ec))
        return Outcome::Failed("varnoq-publish: cannot remove the old signature " +
                               signatureFile.string() + ": " + ec.message());
    if (!SyncFileSystemOf(siteDir, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    return Outcome::Success();
}

} // namespace

Outcome Publish(const PublishOptions& options, std::ostream& report) {
    // The key first: a publish that cannot sign writes nothing.
    const bool signing = !options.signKeyFile.empty();
    ReleaseKey key;
    if (signing)
        if (Outcome outcome = key.Load(options.signKeyFile); !outcome.Ok())
            return outcome;
    std::vector<GameFile> files;
    if (Outcome outcome = ScanGameTree(options.gameDir, options.versionFile, files); !outcome.Ok())
        return outcome;
    if (Outcome outcome = CheckSiteFolder(options); !outcome.Ok())
        return outcome;
    if (Outcome outcome = HashGameFiles(files, signing); !outcome.Ok())
        return outcome;
    if (StopFlag())
        return Outcome::Failed("varnoq-publish: interrupted before anything was written");
    std::error_code ec;
    fs::create_directories(options.siteDir, ec);
    if (ec)
        return Outcome::Failed("varnoq-publish: cannot create the site folder " +
                               options.siteDir.string() + ": " + ec.message());

    const ListTexts lists = BuildLists(files);
    const SiteState site = ReadSiteState(options.siteDir, options.versionFile);
    long long mainMini = 0;
    if (Outcome outcome = ChoosePackageNumber(site, options.full, mainMini); !outcome.Ok())
        return outcome;
    // launchmd5 is the list's own digest: the launcher checks the list it fetched
    // against it, so a list cut short or replaced on the way is never applied.
    const std::string launchMd5 = Md5OfText(lists.launchList);
    const std::string mainClient = Md5OfText(lists.streamingLines);

    // The package is rebuilt unless it already holds exactly this list's files.
    const fs::path package = options.siteDir / ("vornet_" + std::to_string(mainMini) + ".zip");
    const std::string comment = kCommentPrefix + Md5OfText(lists.launchList);
    const bool rebuildPackage = ReadPackageComment(package) != comment;
    std::string errorText;
    PendingFile pendingPackage;
    if (rebuildPackage && !pendingPackage.Create(package, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    pendingPackage.Handle().Close();

    MirrorTally tally;
    if (Outcome outcome = PackAndMirror(files, options, pendingPackage, comment, tally);
        !outcome.Ok())
        return outcome;

    // Order of appearance: single files (done), package, launch list, manifest.
    if (rebuildPackage && !pendingPackage.Commit(errorText))
        return Outcome::Failed("varnoq-publish: " + errorText);
    const platform::HostEntry packageInfo = platform::GetHostEntry(package, true);
    if (packageInfo.kind != platform::HostEntryKind::File)
        return Outcome::Failed("varnoq-publish: the package " + package.string() + " is gone");
    const long long fileSizeKiB = (static_cast<long long>(packageInfo.size) + 1023) / 1024;

    SignedFacts facts;
    if (signing) {
        facts.launchList = lists.launchList;
        facts.sha256List = BuildSha256List(files);
        std::vector<char> buffer(kIoBufferBytes);
        if (!Sha256OfFile(package, buffer.data(), facts.packageSha256, facts.packageSize,
                          errorText))
            return Outcome::Failed("varnoq-publish: cannot read " + package.string() + ": " +
                                   errorText);
    }
    std::string manifest = "mainmini:" + std::to_string(mainMini) + "\nmainclient:" + mainClient +
                           "\nlaunchmd5:" + launchMd5 +
                           "\nfilesize:" + std::to_string(fileSizeKiB) + "\ncdn:" + options.cdn +
                           "\n";
    if (!options.cdnMirrors.empty()) {
        std::string mirrors;
        for (const std::string& mirror : options.cdnMirrors)
            mirrors += (mirrors.empty() ? "" : ";") + mirror;
        manifest += "cdnmirrors:" + mirrors + "\n";
    }
    long long release = 0;
    manifest += ReleaseLines(manifest, site, signing, facts, release);
    if (Outcome outcome =
            CommitListAndManifest(options.siteDir, options.versionFile, lists.launchList, manifest,
                                  signing ? &facts.sha256List : nullptr, signing ? &key : nullptr);
        !outcome.Ok())
        return outcome;

    auto changed = [&](const std::string& key, const std::string& value) {
        if (!site.haveManifest)
            return "new";
        return ManifestValue(site, key) == value ? "unchanged" : "changed";
    };
    report << "published " << files.size() << " files into " << options.siteDir.string() << "\n"
           << "  single files: " << tally.copied << " copied, " << tally.unchanged
           << " already current\n"
           << "  package:      " << package.filename().string() << " ("
           << (rebuildPackage ? "written" : "already current") << ", " << fileSizeKiB << " KiB)\n"
           << "  mainmini " << mainMini << " (" << changed("mainmini", std::to_string(mainMini))
           << "), launchmd5 " << changed("launchmd5", launchMd5) << ", mainclient "
           << changed("mainclient", mainClient) << "\n";
    if (signing)
        report << "  signed:       release " << release << ", " << options.versionFile
               << ".sig with the key " << key.PublicKeyBase64() << "\n";
    return Outcome::Success();
}

} // namespace publish
