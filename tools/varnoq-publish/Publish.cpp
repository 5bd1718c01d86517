#include "Publish.h"

#include "ChangeSummary.h"
#include "FileIo.h"
#include "GameHashing.h"
#include "GameTree.h"
#include "KeyGuards.h"
#include "PackageWriter.h"
#include "PathRules.h"
#include "PendingFile.h"
#include "ReleaseKey.h"
#include "ReleaseSource.h"
#include "SignedRelease.h"
#include "SiteLayout.h"
#include "SiteLock.h"
#include "SiteMirror.h"
#include "SiteState.h"
#include "SiteUpkeep.h"
#include "StepPause.h"
#include "StopRequest.h"

#include <thread>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr const char* kStreamingAssets = "stepora_data\\streamingassets\\";
constexpr const char* kCommentPrefix = "varnoq-publish list ";

// Refuses a site folder that is not a folder or overlaps the game folder (the site
// would publish itself, or overwrite the game with its own files).
Outcome CheckSiteFolder(const PublishOptions& options) {
    std::error_code ec;
    if (fs::exists(options.siteDir, ec) && !fs::is_directory(options.siteDir, ec))
        return Outcome::Refused("varnoq-publish: the site folder " + options.siteDir.string() +
                                " is not a folder");
    if (options.gameDir.empty())
        return Outcome::Success();
    const fs::path game = fs::canonical(options.gameDir, ec);
    const fs::path site = fs::weakly_canonical(options.siteDir, ec);
    if (ec)
        return Outcome::Refused("varnoq-publish: the site folder " + options.siteDir.string() +
                                " cannot be resolved: " + ec.message());
    if (IsInsideFolder(game, site) || IsInsideFolder(site, game))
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

// The release number of this publish: above every release the site has, or the one
// --release names, which must be above them too.
Outcome ChooseReleaseNumber(const SiteState& site, long long wanted, long long& number) {
    // Folders above the live release were never named by a manifest (a publish stopped
    // before its end) and go before the next publish; only without a manifest do they
    // all count.
    long long highest = site.release;
    if (!site.haveManifest && !site.releases.empty())
        highest = std::max(highest, *site.releases.rbegin());
    if (wanted > 0 && wanted <= highest)
        return Outcome::Refused("varnoq-publish: --release " + std::to_string(wanted) +
                                " would go back: the site "
                                "is at release " +
                                std::to_string(highest) +
                                " already, and launchers that accepted "
                                "a release refuse every lower one. Use --release " +
                                std::to_string(highest + 1) + " or more, or leave --release out");
    number = wanted > 0 ? wanted : highest + 1;
    if (number > 0x7fffffffLL)
        return Outcome::Refused("varnoq-publish: the release number would pass 2147483647");
    return Outcome::Success();
}

// The base URL of the site: --cdn, or for a rollback the live manifest's.
Outcome ChooseSiteBase(const PublishOptions& options, const SiteState& site, std::string& base) {
    base = options.cdn;
    if (!base.empty())
        return Outcome::Success();
    if (auto it = site.manifest.find("cdn"); it != site.manifest.end())
        base = SiteBaseOfCdn(it->second);
    if (base.empty())
        return Outcome::Refused("varnoq-publish: the site's manifest names no release folder; "
                                "give the site's base URL with --cdn URL");
    return Outcome::Success();
}

// Signed over signed with the same key, and nothing unsigned over a signed site,
// unless the operator says so.
Outcome CheckSigning(const PublishOptions& options, const SiteState& site, const ReleaseKey* key) {
    if (!site.Signed())
        return Outcome::Success();
    if (!key) {
        if (options.allowUnsigned)
            return Outcome::Success();
        return Outcome::Refused(
            "varnoq-publish: the site's release " + std::to_string(site.release) +
            " is signed, and this publish is not: every launcher with a ReleaseKey would "
            "refuse it. Sign it with --sign KEYFILE, or pass --allow-unsigned when the site "
            "is to be unsigned from now on");
    }
    // Ed25519 signatures are deterministic: the same key signs the same bytes alike.
    const bool sameKey = !site.manifestText.empty() && !site.signature.empty() &&
                         key->SignBase64(site.manifestText) == site.signature;
    if (sameKey || options.allowNewKey)
        return Outcome::Success();
    return Outcome::Refused(
        "varnoq-publish: the site's release " + std::to_string(site.release) +
        " is signed with another key than " + options.signKeyFile.string() +
        ": launchers holding the site's key would refuse this release. Sign with the site's "
        "key, or pass --allow-new-key once every launcher has the new key's ReleaseKey");
}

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

// Everything a publish decided before it writes.
struct Plan {
    std::vector<GameFile> files;
    ListTexts lists;
    long long mainMini = 0;
    long long release = 0;
    std::string siteBase;
    std::string comment;
    fs::path linkFrom;        // the live release's folder, or release N's for a rollback
    fs::path reusablePackage; // a package that already holds exactly this list
    std::string manifest;     // the new manifest's text, once the package is known
    SignedFacts facts;
};

std::string ManifestText(const Plan& plan, long long release, const std::string& mainClient,
                         long long fileSizeKiB, bool signing) {
    std::string text = "mainmini:" + std::to_string(plan.mainMini) + "\nmainclient:" + mainClient +
                       "\nlaunchmd5:" + Md5OfText(plan.lists.launchList) +
                       "\nfilesize:" + std::to_string(fileSizeKiB) +
                       "\ncdn:" + ReleaseCdn(plan.siteBase, release) +
                       "\nrelease:" + std::to_string(release) + "\n";
    if (signing)
        text += SignedLines(plan.facts);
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

// The files this publish is made of: the game folder, or a release of the site.
Outcome GatherFiles(const PublishOptions& options, bool signing, std::vector<GameFile>& files) {
    if (options.rollback > 0) {
        if (Outcome outcome = ReadReleaseFiles(ReleaseFolder(options.siteDir, options.rollback),
                                               options.rollback, files);
            !outcome.Ok())
            return outcome;
        std::vector<std::string> listed;
        for (GameFile& file : files)
            listed.push_back(std::move(file.md5));
        if (Outcome outcome = HashGameFiles(files, signing); !outcome.Ok())
            return outcome;
        return CheckReleaseFiles(files, listed, options.rollback);
    }
    if (Outcome outcome = ScanGameTree(options.gameDir, options.versionFile, files); !outcome.Ok())
        return outcome;
    if (Outcome outcome = CheckSiteFolder(options); !outcome.Ok())
        return outcome;
    return HashGameFiles(files, signing);
}

// Writes the release folder whole under its staging name, names it, then makes it live:
// the signature beside the manifest, then the manifest itself, the one step that
// switches launchers over. Whatever stops before that step leaves the site serving the
// release it served.
Outcome WriteRelease(const PublishOptions& options, Plan& plan, const ReleaseKey* key,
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

// A package in one of folders whose comment names exactly this list; empty without one.
fs::path FindPackageOfList(const std::vector<fs::path>& folders, const std::string& comment) {
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !folder.empty() && !ec && it != end;
             it.increment(ec))
            if (IsPackageName(it->path().filename().string()) &&
                ReadPackageComment(it->path()) == comment)
                return it->path();
    }
    return {};
}

// True when the live release already is what this publish would write: the same
// manifest (under the live number) with the same signature, or none.
bool IsTheLiveRelease(const SiteState& site, const Plan& plan, const ReleaseKey* key,
                      const std::string& mainClient) {
    if (!site.liveInReleaseFolder || plan.reusablePackage.empty() ||
        plan.reusablePackage.parent_path() != site.liveFolder)
        return false;
    Plan same = plan;
    long long fileSizeKiB = 0;
    if (!PackageFacts(plan.reusablePackage, key != nullptr, same.facts, fileSizeKiB).Ok())
        return false;
    const std::string text =
        ManifestText(same, site.release, mainClient, fileSizeKiB, key != nullptr);
    const bool sameSignature =
        key ? key->SignBase64(text) == site.signature : site.signature.empty();
    return text == site.manifestText && sameSignature;
}

void PrintPlan(const PublishOptions& options, const SiteState& site, const Plan& plan,
               const ChangeSummary& changes, std::ostream& report) {
    const char* what = options.dryRun ? "would publish" : "published";
    report << what << " release " << plan.release;
    if (options.rollback > 0)
        report << " with the content of release " << options.rollback;
    if (site.haveManifest)
        report << " (the site served release " << site.release << ")";
    report << " into " << options.siteDir.string() << "\n";
    PrintChanges(changes, report);
}

} // namespace

Outcome Publish(const PublishOptions& options, std::ostream& report, std::ostream& notes) {
    // The key first: a publish that cannot sign writes nothing.
    const bool signing = !options.signKeyFile.empty();
    ReleaseKey key;
    if (signing) {
        if (Outcome outcome =
                CheckKeyFilePlace(options.signKeyFile, options.gameDir, options.siteDir, notes);
            !outcome.Ok())
            return outcome;
        if (Outcome outcome = key.Load(options.signKeyFile); !outcome.Ok())
            return outcome;
    }
    // A game folder is read and checked before the site is touched: a refused game
    // writes nothing. A rollback reads the site, and does so under its lock.
    Plan plan;
    if (options.rollback == 0 && !options.PruneOnly()) {
        if (Outcome outcome = GatherFiles(options, signing, plan.files); !outcome.Ok())
            return outcome;
    } else {
        if (Outcome outcome = CheckSiteFolder(options); !outcome.Ok())
            return outcome;
        if (!fs::is_directory(options.siteDir))
            return Outcome::Refused("varnoq-publish: there is no site at " +
                                    options.siteDir.string());
    }
    if (StopFlag())
        return Outcome::Failed("varnoq-publish: interrupted before anything was written");
    std::error_code ec;
    platform::HostFileLock lock;
    if (!options.dryRun) {
        fs::create_directories(options.siteDir, ec);
        if (ec)
            return Outcome::Failed("varnoq-publish: cannot create the site folder " +
                                   options.siteDir.string() + ": " + ec.message());
        if (Outcome outcome = TakeSiteLock(options.siteDir, lock, notes); !outcome.Ok())
            return outcome;
        StepDone("lock");
        if (Outcome outcome =
                RecoverSite(options.siteDir, options.versionFile,
                            ReadSiteState(options.siteDir, options.versionFile), notes);
            !outcome.Ok())
            return outcome;
    }
    const SiteState site = ReadSiteState(options.siteDir, options.versionFile);
    if (options.PruneOnly())
        return PruneReleases(options.siteDir, site, options.prune, options.dryRun, report);
    if (options.rollback > 0 && !site.releases.contains(options.rollback))
        return Outcome::Refused("varnoq-publish: release " + std::to_string(options.rollback) +
                                " is not in the site " + options.siteDir.string() +
                                " (pruned, or never published)");

    if (options.rollback > 0)
        if (Outcome outcome = GatherFiles(options, signing, plan.files); !outcome.Ok())
            return outcome;
    if (Outcome outcome = CheckSigning(options, site, signing ? &key : nullptr); !outcome.Ok())
        return outcome;
    if (Outcome outcome = ChooseSiteBase(options, site, plan.siteBase); !outcome.Ok())
        return outcome;
    if (Outcome outcome = ChoosePackageNumber(site, options.full, plan.mainMini); !outcome.Ok())
        return outcome;
    if (Outcome outcome = ChooseReleaseNumber(site, options.release, plan.release); !outcome.Ok())
        return outcome;
    plan.lists = BuildLists(plan.files);
    plan.comment = kCommentPrefix + Md5OfText(plan.lists.launchList);
    plan.linkFrom =
        options.rollback > 0 ? ReleaseFolder(options.siteDir, options.rollback) : site.liveFolder;
    const std::string packageName = "vornet_" + std::to_string(plan.mainMini) + ".zip";
    plan.reusablePackage = FindPackageOfList({plan.linkFrom, site.liveFolder}, plan.comment);
    if (signing) {
        plan.facts.launchList = plan.lists.launchList;
        plan.facts.sha256List = BuildSha256List(plan.files);
    }
    const std::string mainClient = Md5OfText(plan.lists.streamingLines);
    const ChangeSummary changes = SummariseChanges(plan.files, site.liveList);

    // Nothing new: the live release stays as it is (no new number, nothing written).
    if (options.release == 0 &&
        IsTheLiveRelease(site, plan, signing ? &key : nullptr, mainClient)) {
        report << "nothing changed: the site serves release " << site.release
               << " with these files already\n";
        if (options.prune > 0)
            return PruneReleases(options.siteDir, site, options.prune, options.dryRun, report);
        return Outcome::Success();
    }

    if (!site.haveManifest && options.release == 0)
        notes << "varnoq-publish: note: a new site starts at release 1. When launchers "
                 "accepted releases from another site before (a server move), publish with "
                 "--release N above the last of those, or they refuse this one as older\n";
    if (options.dryRun) {
        PrintPlan(options, site, plan, changes, report);
        std::uint64_t listBytes = plan.lists.launchList.size() + plan.facts.sha256List.size();
        report << "  upload:  " << changes.changedBytes << " bytes of files, " << listBytes
               << " bytes of lists";
        if (plan.reusablePackage.empty())
            report << ", and the package " << packageName << " packed anew";
        report << "\n  nothing was written (dry run)\n";
        if (options.prune > 0)
            PruneReleases(options.siteDir, site, options.prune, true, report);
        return Outcome::Success();
    }

    MirrorTally tally;
    bool packed = false;
    if (Outcome outcome =
            WriteRelease(options, plan, signing ? &key : nullptr, mainClient, tally, packed);
        !outcome.Ok())
        return outcome;

    PrintPlan(options, site, plan, changes, report);
    const std::uint64_t listBytes =
        plan.lists.launchList.size() + plan.facts.sha256List.size() + plan.manifest.size();
    report << "  upload:  " << tally.copiedBytes + listBytes + (packed ? plan.facts.packageSize : 0)
           << " bytes new in the site (" << tally.copied << " files copied, " << tally.linked
           << " linked from an earlier release; package " << packageName << " "
           << (packed ? "packed, " : "already current, ") << plan.facts.packageSize << " bytes)\n"
           << "  cdn:     " << ReleaseCdn(plan.siteBase, plan.release) << "\n";
    if (signing)
        report << "  signed:  release " << plan.release << ", " << options.versionFile
               << ".sig with the key " << key.PublicKeyBase64() << "\n";
    if (options.prune > 0)
        return PruneReleases(options.siteDir, ReadSiteState(options.siteDir, options.versionFile),
                             options.prune, false, report);
    return Outcome::Success();
}

} // namespace publish
