#pragma once
// What the launcher can use as a file path or site name: it reads the lists as UTF-8,
// splits list lines at the first colon, treats backslashes as folder separators and
// turns a path into a download address by plain concatenation.
#include <string>

namespace publish {

// Longest relative path (backslash form, bytes) the launcher's unpacking can name.
constexpr std::size_t kMaxRelativePathBytes = 255;

// Why a relative path ('/'-separated, as found in the game folder) cannot be
// published; empty when it can.
std::string RelativePathProblem(const std::string& relativePath);

// Why a base URL cannot be the manifest's cdn value; empty when it can.
std::string CdnProblem(const std::string& url);

// Why a name cannot be the manifest's file name; empty when it can.
std::string VersionFileProblem(const std::string& name);

// ASCII lower case, for the launcher's case-insensitive file names.
std::string AsciiLower(std::string text);

// True for "vornet_<digits>.zip" in any letter case; number receives the digits' value.
bool IsPackageName(const std::string& name, long long* number = nullptr);

} // namespace publish
