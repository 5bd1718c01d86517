/*
 * Replaces a site's release key or its root key by writing the next version of the site's key
 * statement. RotateKeys loads both keys, then WriteNextStatement reads the current statement and
 * the live release and writes the new one while the site lock is held. After a change of release
 * key, the live release is published again under the new key if its signature is not already that
 * key's. Which of the two rotations runs depends on whether rotateOldRootFile is set.
 */
#include "KeyRotation.h"

#include "KeyGuards.h"
#include "KeyStatementFile.h"
#include "Publish.h"
#include "ReleaseKey.h"
#include "SiteLock.h"
#include "SiteState.h"

#include <ctime>

namespace fs = std::filesystem;

namespace publish {

namespace {

// No game folder takes part in a rotation, so the empty path leaves only the site to be checked.
// The place is checked before the key is read.
Outcome LoadKey(const fs::path& keyFile, const fs::path& siteDir, ReleaseKey& key,
                std::ostream& notes) {
    if (Outcome outcome = CheckKeyFilePlace(keyFile, {}, siteDir, notes); !outcome.Ok())
        return outcome;
    return key.Load(keyFile);
}

// The statement this rotation writes, and its signatures, under the site's lock.
Outcome WriteNextStatement(const PublishOptions& options, const ReleaseKey& signingRoot,
                           const ReleaseKey& newKey, SiteState& site, SiteKeyStatement& next,
                           std::ostream& notes) {
    const bool newRoot = !options.rotateOldRootFile.empty();
    SiteKeyStatement current;
    if (Outcome outcome = ReadSiteKeyStatement(options.siteDir, current); !outcome.Ok())
        return outcome;
    const std::string rootPublic = signingRoot.PublicKeyBase64();
    const fs::path& rootFile = newRoot ? options.rotateOldRootFile : options.rotateRootKeyFile;
    // signingRoot is the old root when the root changes and the present root otherwise, so in both
    // cases it must be the one the current statement names. A site without a statement has nothing
    // to compare with and goes on with a note.
    if (current.present && current.root != rootPublic)
        return Outcome::Refused("varnoq-publish: " + rootFile.string() +
                                " is not the site's root key: its key statement (version " +
                                std::to_string(current.version) + ") names the root " +
                                current.root +
                                ", and launchers refuse a statement it did not sign");
    if (!current.present)
        notes << "varnoq-publish: note: the site has no key statement yet; this is its first. "
                 "Launchers take it when their ReleaseRootKey= (or ReleaseKey=) is "
              << rootPublic << "\n";
    // Read under the lock, so the release floor below and the re-signing decision in RotateKeys
    // rest on the same live release.
    site = ReadSiteState(options.siteDir, options.versionFile);
    next.present = true;
    next.version = current.version + 1;
    // The day count is widened before it is multiplied, so that a large one cannot overflow a
    // narrower type; 90 days add 7,776,000 seconds.
    next.expires = static_cast<long long>(std::time(nullptr)) +
                   static_cast<long long>(options.keysValidDays) * 86400;
    next.root = newRoot ? newKey.PublicKeyBase64() : rootPublic;
    // A new root keeps the release keys; without a statement the old root signed
    // releases itself, and goes on doing so until a --rotate-key names another key.
    next.releaseKeys =
        newRoot ? (current.present ? current.releaseKeys : std::vector<std::string>{rootPublic})
                : std::vector<std::string>{newKey.PublicKeyBase64()};
    // Where launchers return their release floor to: the live release, the last the
    // operator published (a stolen key may have had some launchers accept more).
    next.releaseFloor = site.release;
    const std::string text = KeyStatementText(next);
    std::string signatures = signingRoot.SignBase64(text) + "\n";
    // Both signatures cover the same text, one per line with the old root's first. Launchers that
    // know the old root can check the first line, and the second shows that the new root's private
    // key is at hand.
    if (newRoot)
        signatures += newKey.SignBase64(text) + "\n";
    if (signatures.size() < 80)
        return Outcome::Failed("varnoq-publish: the key statement could not be signed");
    return WriteKeyStatement(options.siteDir, next.version, text, signatures);
}

} // namespace

// The keys are loaded, the site folder looked for and the two roots compared before the lock is
// taken, so a wrong option is refused without touching the statement.
Outcome RotateKeys(const PublishOptions& options, std::ostream& report, std::ostream& notes) {
    const bool newRoot = !options.rotateOldRootFile.empty();
    ReleaseKey signingRoot, newKey;
    if (Outcome outcome = LoadKey(newRoot ? options.rotateOldRootFile : options.rotateRootKeyFile,
                                  options.siteDir, signingRoot, notes);
        !outcome.Ok())
        return outcome;
    if (Outcome outcome = LoadKey(newRoot ? options.rotateNewRootFile : options.rotateNewKeyFile,
                                  options.siteDir, newKey, notes);
        !outcome.Ok())
        return outcome;
    if (!fs::is_directory(options.siteDir))
        return Outcome::Refused("varnoq-publish: there is no site at " + options.siteDir.string());
    if (newRoot && signingRoot.PublicKeyBase64() == newKey.PublicKeyBase64())
        return Outcome::Refused("varnoq-publish: the new root key is the old one");

    // Declared outside the locked block because the report and the re-signing still need them
    // after it.
    SiteState site;
    SiteKeyStatement next;
    {
        // The lock lasts only for this block and is let go before Publish is called below.
        platform::HostFileLock lock;
        if (Outcome outcome = TakeSiteLock(options.siteDir, lock, notes); !outcome.Ok())
            return outcome;
        if (Outcome outcome = WriteNextStatement(options, signingRoot, newKey, site, next, notes);
            !outcome.Ok())
            return outcome;
    }
    report << "key statement " << next.version << " published in " << options.siteDir.string()
           << ": root " << next.root << ", release key";
    for (const std::string& key : next.releaseKeys)
        report << " " << key;
    report << ", valid for " << options.keysValidDays << " days";
    if (next.releaseFloor > 0)
        report << "; launchers return their release floor to " << next.releaseFloor;
    report << "\n";

    // The live release, signed with the replaced key, would be refused by every launcher
    // that took the new statement: its content goes out again under the new key.
    const bool resign = !newRoot && site.haveManifest && site.Signed() &&
                        newKey.SignBase64(site.manifestText) != site.signature;
    // A root change keeps the release keys, so nothing needs signing again. Otherwise the manifest
    // is signed with the new key and compared with the stored signature; equal texts mean that the
    // live release already carries it. This relies on a key giving the same signature for the same
    // text each time.
    if (!resign)
        return Outcome::Success();
    PublishOptions again;
    again.siteDir = options.siteDir;
    again.versionFile = options.versionFile;
    // The live release's own number is named, so its content goes out again rather than a new
    // state of the game folder, which is not set here.
    again.rollback = site.release;
    again.signKeyFile = options.rotateNewKeyFile;
    again.allowNewKey = true;
    // The new statement is already in the site at this point, so an error returned from here does
    // not take it back.
    return Publish(again, report, notes);
}

} // namespace publish
