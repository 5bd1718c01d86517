#pragma once
// The command line of varnoq-publish.
#include "Outcome.h"

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// How long a signed release is good for unless renewed (--refresh) or published anew.
inline constexpr int kDefaultExpiryDays = 7;
inline constexpr int kMaxExpiryDays = 3660;

struct PublishOptions {
    std::filesystem::path gameDir;
    std::filesystem::path siteDir;
    std::string cdn;                         // base URL, ends with '/'
    std::vector<std::string> cdnMirrors;     // further bases of the same tree, in order
    std::string versionFile = "version.txt"; // the manifest's file name
    bool full = false;                       // start a new package number
    int level = 1;                           // deflate level of the package, 0 = store
    bool help = false;
    std::filesystem::path newKeyFile;     // --new-key: make a release key, publish nothing
    std::filesystem::path signKeyFile;    // --sign: sign the manifest with this key
    bool dryRun = false;                  // say what would change, write nothing
    bool allowUnsigned = false;           // an unsigned publish over a signed site
    bool allowNewKey = false;             // a signed publish with another key than the site's
    long long release = 0;                // --release: this publish's number; 0: the next
    long long rollback = 0;               // --rollback: publish this release's content again
    int prune = 0;                        // --prune: keep this many releases; 0: keep all
    int expiryDays = kDefaultExpiryDays;  // --expiry-days: a signed release expires after
    std::filesystem::path refreshKeyFile; // --refresh: renew the live release's expiry

    std::filesystem::path launcherDir; // --launcher: the launcher's programs, per platform
    long long launcherVersion = 0;     // --launcher-version: their version number

    bool Refresh() const { return !refreshKeyFile.empty(); }

    bool PruneOnly() const { return prune > 0 && gameDir.empty() && rollback == 0; }
};

// Parses argv (without argv[0]). A refusal carries the reason; --help sets help.
Outcome ParsePublishOptions(const std::vector<std::string>& args, PublishOptions& out);

// The text --help prints.
std::string PublishHelpText();

} // namespace publish
