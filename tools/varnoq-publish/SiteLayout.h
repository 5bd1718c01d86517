#pragma once
// Where a release lives in the site. Every release has a folder of its own,
// "varnoq-releases/N/", that is written whole before anything names it and never changes
// afterwards: its lists, package, single files and signature, and a copy of its
// manifest. The manifest's cdn line names that folder, so every address a launcher
// fetches below cdn holds the same bytes for good and may be cached for as long as a
// cache likes. Only the manifest and its signature at the site's top change with each
// publish.
#include <filesystem>
#include <string>

namespace publish {

// The site's folder of releases; its name starts with "varnoq-", which no game path
// may, so it never meets a game file of a site published before release folders.
inline constexpr const char* kReleasesFolder = "varnoq-releases";
// Held while a publish (or a prune) changes the site.
inline constexpr const char* kLockFileName = "varnoq-publish.lock";

std::filesystem::path ReleaseFolder(const std::filesystem::path& siteDir, long long release);
// The folder a release is written into before it takes its name.
std::filesystem::path StagingFolder(const std::filesystem::path& siteDir, long long release);
// True for a staging folder's name, whoever left it.
bool IsStagingName(const std::string& name);

// The manifest's cdn value of a release: the site's base URL and its folder.
std::string ReleaseCdn(const std::string& siteBaseUrl, long long release);
// The site's base URL from a release's cdn value; empty when cdn names no release
// folder (a site published before release folders).
std::string SiteBaseOfCdn(const std::string& cdn);

// A release folder's name as a number; 0 when the name is not one.
long long ReleaseNumberOfName(const std::string& name);

} // namespace publish
