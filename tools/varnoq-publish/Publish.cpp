#include "Publish.h"

#include "ChangeSummary.h"
#include "ChunkStore.h"
#include "FileIo.h"
#include "GameHashing.h"
#include "GameTree.h"
#include "KeyGuards.h"
#include "PackageWriter.h"
#include "PathRules.h"
#include "ReleaseExpiry.h"
#include "ReleaseKey.h"
#include "ReleaseSource.h"
#include "ReleaseWriter.h"
#include "SignedRelease.h"
#include "SiteLayout.h"
#include "SiteLock.h"
#include "SiteMirror.h"
#include "SiteState.h"
#include "SiteUpkeep.h"
#include "StepPause.h"
#include "StopRequest.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Lower case because it is compared with AsciiLower output. The closing backslash keeps out
// siblings such as "streamingassets2\".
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
    // With mainMini 7 a plain publish stays at 7. With --full and highestPackage 9 the result is
    // 10, so a package left from another numbering is not overwritten. With both at 0 the first
    // number is 1.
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

// The base URLs of the site: --cdn and --cdn-mirror, or for a rollback without them the
// live manifest's.
Outcome ChooseSiteBases(const PublishOptions& options, const SiteState& site, std::string& base,
                        std::vector<std::string>& mirrors) {
    base = options.cdn;
    mirrors = options.cdnMirrors;
    if (!base.empty())
        return Outcome::Success();
    if (auto it = site.manifest.find("cdn"); it != site.manifest.end())
        base = SiteBaseOfCdn(it->second);
    if (base.empty())
        return Outcome::Refused("varnoq-publish: the site's manifest names no release folder; "
                                "give the site's base URL with --cdn URL");
    if (auto it = site.manifest.find("cdnmirrors"); it != site.manifest.end() && mirrors.empty()) {
        const std::string& line = it->second;
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t end = std::min(line.find(';', start), line.size());
            if (std::string mirror = SiteBaseOfCdn(line.substr(start, end - start));
                !mirror.empty())
                mirrors.push_back(mirror);
            start = end + 1;
        }
    }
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
    if (SiteSignedWith(site, *key) || options.allowNewKey)
        return Outcome::Success();
    return Outcome::Refused(
        "varnoq-publish: the site's release " + std::to_string(site.release) +
        " is signed with another key than " + options.signKeyFile.string() +
        ": launchers holding the site's key would refuse this release. Sign with the site's "
        "key, or pass --allow-new-key once every launcher has the new key's ReleaseKey");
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
bool IsTheLiveRelease(const SiteState& site, const ReleasePlan& plan, const ReleaseKey* key,
                      const std::string& mainClient) {
    if (!site.liveInReleaseFolder || plan.reusablePackage.empty() ||
        plan.reusablePackage.parent_path() != site.liveFolder)
        return false;
    ReleasePlan same = plan;
    // The expiry is no part of what a release is: --refresh renews it.
    same.expires = LiveExpiry(site);
    long long fileSizeKiB = 0;
    if (!PackageFacts(plan.reusablePackage, key != nullptr, same.facts, fileSizeKiB).Ok())
        return false;
    const std::string text =
        ManifestText(same, site.release, mainClient, fileSizeKiB, key != nullptr);
    const bool sameSignature = key ? SiteSignedWith(site, *key) : site.signature.empty();
    return text == site.manifestText && sameSignature;
}

void PrintChunks(const ChunkedRelease& chunks, bool dryRun, std::ostream& report) {
    if (chunks.indexedFiles == 0)
        return;
    report << "  chunks:  " << chunks.indexedFiles << " files indexed (" << chunks.reusedIndexes
           << " unchanged, their indexes kept); " << chunks.newChunks << " chunks "
           << (dryRun ? "would be " : "") << "new in " << kStoreFolder << "/ ("
           << chunks.newChunkBytes << " bytes), " << chunks.newIndexBytes
           << " bytes of new indexes\n";
}

void PrintPlan(const PublishOptions& options, const SiteState& site, const ReleasePlan& plan,
               const ChangeSummary& changes, std::ostream& report) {
    const char* what = options.dryRun ? "would publish" : "published";
    report << what << " release " << plan.release;
    if (options.rollback > 0)
        report << " with the content of release " << options.rollback;
    if (site.haveManifest)
        report << " (the site served release " << site.release << ")";
    report << " into " << options.siteDir.string() << "\n";
    PrintChanges(changes, report);
    if (!plan.launcher.Empty()) {
        report << "  launcher: version " << plan.launcher.version << " for";
        for (const LauncherPlatform& platform : plan.launcher.platforms)
            report << " " << platform.name << " (" << platform.files.size() << " files)";
        report << (options.launcherDir.empty() ? ", carried on from the live release\n" : "\n");
    }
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
    ReleasePlan plan;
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
    // The launcher's programs: the ones given, else the live release's carried on. An
    // unsigned release carries none (no launcher installs an unsigned launcher).
    if (signing) {
        if (Outcome outcome = options.launcherDir.empty()
                                  ? CarriedLauncher(site, plan.launcher)
                                  : ReadLauncherFolder(options.launcherDir, options.launcherVersion,
                                                       plan.launcher);
            !outcome.Ok())
            return outcome;
        if (!options.launcherDir.empty())
            if (Outcome outcome = CheckLauncherVersion(site, plan.launcher); !outcome.Ok())
                return outcome;
    }
    if (Outcome outcome = ChooseSiteBases(options, site, plan.siteBase, plan.mirrorBases);
        !outcome.Ok())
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
        plan.expires = ExpiryAfterDays(options.expiryDays);
        plan.facts.launchList = plan.lists.launchList;
        plan.facts.sha256List = BuildSha256List(plan.files);
    }
    const std::string mainClient = Md5OfText(plan.lists.streamingLines);
    const ChangeSummary changes = SummariseChanges(plan.files, site.liveList);
    // The large files' chunks go into the store before anything names them; an unchanged
    // file keeps the index of the release its bytes come from.
    if (Outcome outcome =
            IndexGameFiles(options.siteDir, plan.files, {plan.linkFrom, site.liveFolder},
                           !options.dryRun, plan.chunks);
        !outcome.Ok())
        return outcome;

    // Nothing new: the live release stays as it is (no new number, nothing written).
    if (options.release == 0 &&
        IsTheLiveRelease(site, plan, signing ? &key : nullptr, mainClient)) {
        report << "nothing changed: the site serves release " << site.release
               << " with these files already\n";
        // A publish of the same game renews nothing: an expiry that runs out is --refresh's.
        if (signing)
            report << "  expires: " << ExpiryText(LiveExpiry(site))
                   << " (renew it with varnoq-publish SITE_DIR --refresh KEYFILE)\n";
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
        std::uint64_t listBytes = plan.lists.launchList.size() + plan.facts.sha256List.size() +
                                  plan.chunks.indexList.size();
        report << "  upload:  " << changes.changedBytes << " bytes of files, " << listBytes
               << " bytes of lists";
        if (plan.reusablePackage.empty()) {
            // The package is not packed in a dry run: its compressed size is not known
            // yet, and what it holds uncompressed is the bound.
            std::uint64_t gameBytes = 0;
            for (const GameFile& file : plan.files)
                gameBytes += file.size;
            report << ", and the package " << packageName << " packed anew (at most about "
                   << gameBytes << " bytes: the game's files uncompressed)";
        }
        report << "\n";
        PrintChunks(plan.chunks, true, report);
        report << "  nothing was written (dry run)\n";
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
    const std::uint64_t listBytes = plan.lists.launchList.size() + plan.facts.sha256List.size() +
                                    plan.chunks.indexList.size() + plan.manifest.size();
    report << "  upload:  " << tally.copiedBytes + listBytes + (packed ? plan.facts.packageSize : 0)
           << " bytes new in the site (" << tally.copied << " files copied, " << tally.linked
           << " linked from an earlier release; package " << packageName << " "
           << (packed ? "packed, " : "already current, ") << plan.facts.packageSize << " bytes)\n"
           << "  cdn:     " << ReleaseCdn(plan.siteBase, plan.release) << "\n";
    PrintChunks(plan.chunks, false, report);
    if (signing)
        report << "  signed:  release " << plan.release << ", " << options.versionFile
               << ".sig with the key " << key.PublicKeyBase64() << "\n"
               << "  expires: " << ExpiryText(plan.expires)
               << " (renew it with --refresh before then)\n";
    if (options.prune > 0)
        return PruneReleases(options.siteDir, ReadSiteState(options.siteDir, options.versionFile),
                             options.prune, false, report);
    return Outcome::Success();
}

} // namespace publish
