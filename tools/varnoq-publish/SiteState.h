#pragma once
// What an earlier publish left in the site: its manifest's values and its packages.
#include <filesystem>
#include <map>
#include <string>

namespace publish {

struct SiteState {
    bool haveManifest = false;
    std::map<std::string, std::string> manifest; // key -> value, the last line wins
    long long mainMini = 0;                      // 0 when missing or not a positive number
    long long highestPackage = 0;                // highest N of the site's vornet_N.zip
};

// Reads the manifest (garbage, binary or a folder of that name reads as no manifest or
// as lines that mean nothing) and lists the packages. Memory stays small whatever the
// file holds: lines longer than a manifest line can be are skipped.
SiteState ReadSiteState(const std::filesystem::path& siteDir, const std::string& versionFile);

// The manifest's integer as the launcher reads it: leading blanks, a sign, digits.
long long ParseManifestNumber(const std::string& text);

} // namespace publish
