#pragma once
// Writing one release into the site: its folder whole under a staging name (single
// files linked or copied, the package packed or linked, the lists, the manifest and its
// signature), flushed and named, then made live by the manifest.
#include "ChunkStore.h"
#include "GameTree.h"
#include "LauncherRelease.h"
#include "Outcome.h"
#include "PublishOptions.h"
#include "ReleaseKey.h"
#include "SignedRelease.h"
#include "SiteMirror.h"

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct ListTexts {
    std::string launchList;     // the whole launchmd5.txt
    std::string streamingLines; // its lines under stepora_Data\StreamingAssets
};

// Everything a publish decided before it writes.
struct ReleasePlan {
    std::vector<GameFile> files;
    ListTexts lists;
    long long mainMini = 0;
    long long release = 0;
    long long expires = 0; // a signed release's expiry, seconds since 1970 (UTC)
    std::string siteBase;  // the site's base URL; the release's cdn is its folder below it
    std::vector<std::string> mirrorBases;  // further base URLs of the same site, in order
    std::string comment;                   // the package's archive comment, naming the list
    std::filesystem::path linkFrom;        // the live release's folder, or release N's
    std::filesystem::path reusablePackage; // a package that holds exactly this list
    std::string manifest;                  // the new manifest's text, once written
    ChunkedRelease chunks;                 // the large files' indexes in the chunk store
    SignedFacts facts;
    LauncherRelease launcher; // the launcher's programs (signed releases only)
};

// The manifest of plan under the release number release.
std::string ManifestText(const ReleasePlan& plan, long long release, const std::string& mainClient,
                         long long fileSizeKiB, bool signing);

// The package's size in KiB for the manifest, and its size and SHA-256 when signing.
Outcome PackageFacts(const std::filesystem::path& package, bool signing, SignedFacts& facts,
                     long long& fileSizeKiB);

// Writes the release (signed when key is given) and makes it live; packed tells
// whether the package was packed anew. Whatever stops it before the manifest's rename
// leaves the site serving the release it served.
Outcome WriteRelease(const PublishOptions& options, ReleasePlan& plan, const ReleaseKey* key,
                     const std::string& mainClient, MirrorTally& tally, bool& packed);

} // namespace publish
