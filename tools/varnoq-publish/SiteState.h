#pragma once
// What earlier publishes left in the site: the live manifest and its values, the
// release it names and that release's folder and list, the other release folders, and
// the packages.
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace publish {

struct SiteState {
    bool haveManifest = false;
    std::map<std::string, std::string> manifest; // key -> value, the last line wins
    std::string manifestText;                    // its exact bytes (when small enough)
    long long mainMini = 0;                      // 0 when missing or not a positive number
    long long highestPackage = 0;                // highest N of every vornet_N.zip in the site
    long long release = 0;                       // the live manifest's release; 0 without one
    // The folder the live manifest's cdn names: its release folder, or the site's top
    // for a site published before release folders. Empty without a manifest.
    std::filesystem::path liveFolder;
    bool liveInReleaseFolder = false;
    std::map<std::string, std::string> liveList; // the live launch list: path -> md5
    std::set<long long> releases;                // every finished release folder
    std::string signature;                       // the live manifest's, when the site has one
    // The live release folder's own copies of the manifest and its signature (signed
    // when it was published); the pair beside them at the top differs once --refresh
    // renewed the expiry. Empty when not read.
    std::string ownManifestText;
    std::string ownSignature;
    std::string topSignature; // the signature beside the manifest at the top
    bool Signed() const { return !signature.empty() || manifest.contains("launchsha256"); }
};

// Reads the manifest (garbage, binary or a folder of that name reads as no manifest or
// as lines that mean nothing) and lists releases and packages. Memory stays small
// whatever the files hold: lines longer than a manifest line can be are skipped.
SiteState ReadSiteState(const std::filesystem::path& siteDir, const std::string& versionFile);

// The manifest's integer as the launcher reads it: leading blanks, a sign, digits.
long long ParseManifestNumber(const std::string& text);

// The largest launch list read back from a site (a real one is a few MiB at most).
inline constexpr std::size_t kMaxSiteListBytes = 64 << 20;

// Reads a small file whole; false when it is missing, unreadable or larger than limit.
bool ReadSmallFile(const std::filesystem::path& path, std::size_t limit, std::string& text);

// "path:value" lines of a launch list into path -> value (the last line wins).
std::map<std::string, std::string> ParseListText(const std::string& text);

} // namespace publish
