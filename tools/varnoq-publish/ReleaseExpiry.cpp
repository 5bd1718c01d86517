#include "ReleaseExpiry.h"

#include "KeyGuards.h"
#include "PendingFile.h"
#include "ReleaseKey.h"
#include "SignedRelease.h"
#include "SiteLock.h"
#include "SiteUpkeep.h"
#include "StepPause.h"

#include "platform/Text.h"
#include "sys/UtcTime.h"

#include <ctime>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr long long kSecondsPerDay = 86400;

// A release line the launcher accepts: 1 to 2147483647, as this program publishes them.
bool IsPublishableRelease(const SiteState& site) {
    const auto it = site.manifest.find("release");
    if (it == site.manifest.end() || it->second.empty() || it->second.size() > 10)
        return false;
    for (char c : it->second)
        if (c < '0' || c > '9')
            return false;
    return site.release > 0 && std::to_string(site.release) == it->second;
}

} // namespace

long long ExpiryAfterDays(int days) {
    return static_cast<long long>(std::time(nullptr)) + days * kSecondsPerDay;
}

std::string ExpiresLine(long long expires) {
    return "expires:" + std::to_string(expires) + "\n";
}

std::string ExpiryText(long long expires) {
    const long long left = expires - static_cast<long long>(std::time(nullptr));
    return platform::ToUtf8(UtcTimeText(expires)) +
           (left > 0 ? " (in " + platform::ToUtf8(DurationText(left)) + ")" : " (passed)");
}

long long LiveExpiry(const SiteState& site) {
    const auto it = site.manifest.find("expires");
    if (it == site.manifest.end() || it->second.empty() || it->second.size() > 18)
        return 0;
    long long value = 0;
    for (char c : it->second) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string WithExpiry(const std::string& manifest, long long expires) {
    const std::string line = ExpiresLine(expires);
    // Line starts of the expires line (the last one: the launcher reads the last) and
    // of the line after the release line.
    std::size_t expiresAt = std::string::npos, afterRelease = std::string::npos;
    for (std::size_t start = 0; start < manifest.size();) {
        std::size_t end = manifest.find('\n', start);
        end = end == std::string::npos ? manifest.size() : end + 1;
        if (manifest.compare(start, 8, "expires:") == 0)
            expiresAt = start;
        else if (manifest.compare(start, 8, "release:") == 0)
            afterRelease = end;
        start = end;
    }
    if (expiresAt != std::string::npos) {
        std::size_t end = manifest.find('\n', expiresAt);
        end = end == std::string::npos ? manifest.size() : end + 1;
        return manifest.substr(0, expiresAt) + line + manifest.substr(end);
    }
    std::string text = manifest;
    if (!text.empty() && text.back() != '\n')
        text += "\n";
    if (afterRelease == std::string::npos || afterRelease > manifest.size())
        return text + line;
    return text.insert(afterRelease, line);
}

Outcome RefreshRelease(const PublishOptions& options, std::ostream& report, std::ostream& notes) {
    const fs::path& siteDir = options.siteDir;
    if (Outcome outcome = CheckKeyFilePlace(options.refreshKeyFile, fs::path(), siteDir, notes);
        !outcome.Ok())
        return outcome;
    ReleaseKey key;
    if (Outcome outcome = key.Load(options.refreshKeyFile); !outcome.Ok())
        return outcome;
    if (!fs::is_directory(siteDir))
        return Outcome::Refused("varnoq-publish: there is no site at " + siteDir.string());
    platform::HostFileLock lock;
    if (!options.dryRun) {
        if (Outcome outcome = TakeSiteLock(siteDir, lock, notes); !outcome.Ok())
            return outcome;
        StepDone("lock");
        if (Outcome outcome = RecoverSite(siteDir, options.versionFile,
                                          ReadSiteState(siteDir, options.versionFile), notes);
            !outcome.Ok())
            return outcome;
    }
    const SiteState site = ReadSiteState(siteDir, options.versionFile);
    if (!site.haveManifest || site.manifestText.empty())
        return Outcome::Refused("varnoq-publish: the site " + siteDir.string() + " has no " +
                                options.versionFile + " to refresh; publish a release first");
    if (!IsPublishableRelease(site))
        return Outcome::Refused("varnoq-publish: the manifest of " + siteDir.string() +
                                " names no release from 1 to 2147483647 (launchers refuse "
                                "release numbers of 2^53 or more); publish a release with "
                                "--sign to replace it");
    if (!site.Signed())
        return Outcome::Refused("varnoq-publish: the site's release " +
                                std::to_string(site.release) +
                                " is not signed, so it has no expiry to renew; publish it "
                                "with --sign KEYFILE");
    if (!SiteSignedWith(site, key))
        return Outcome::Refused(
            "varnoq-publish: the site's release " + std::to_string(site.release) +
            " is not signed with the key in " + options.refreshKeyFile.string() +
            ": launchers holding the site's key would refuse the renewed manifest. Refresh "
            "with the key the release was signed with, or publish anew with the new key");

    const long long before = LiveExpiry(site);
    const long long expires = ExpiryAfterDays(options.expiryDays);
    const std::string manifest = WithExpiry(site.manifestText, expires);
    std::string signature = key.SignBase64(manifest);
    if (signature.empty())
        return Outcome::Failed("varnoq-publish: the manifest could not be signed");
    signature += "\n";
    const char* what = options.dryRun ? "would renew" : "renewed";
    report << what << " release " << site.release << " of " << siteDir.string() << ": it expires "
           << ExpiryText(expires) << ", "
           << (before > 0 ? "instead of " + ExpiryText(before)
                          : std::string("where it had no expiry"))
           << "\n";
    if (options.dryRun) {
        report << "  nothing was written (dry run)\n";
        return Outcome::Success();
    }
    // As a publish switches over: the signature first, then the manifest. A launcher
    // that fetches the manifest just before and its signature just after refuses this
    // once, and takes the release at its next start.
    std::string errorText;
    if (!WriteFileAtomically(siteDir / (options.versionFile + ".sig"), signature, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText + "; the site serves release " +
                               std::to_string(site.release) + " as before");
    StepDone("signature");
    if (!WriteFileAtomically(siteDir / options.versionFile, manifest, errorText))
        return Outcome::Failed("varnoq-publish: " + errorText +
                               "; run the refresh again: until then launchers refuse the "
                               "release's signature");
    StepDone("manifest");
    if (!SyncFileSystemOf(siteDir, errorText))
        return Outcome::Failed("varnoq-publish: release " + std::to_string(site.release) +
                               " is renewed, but " + errorText);
    return Outcome::Success();
}

} // namespace publish
