#pragma once
// The launcher's own programs in a release: per platform the program and the files it
// needs beside it, each by size and SHA-256 on one manifest line, and the version they
// were built with. Launchers that know nothing of these lines ignore them (every key
// starts with "launcher"); a launcher of a lower version installs them.
#include "Outcome.h"
#include "SiteState.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct LauncherFile {
    std::string name; // a plain file name
    std::uint64_t size = 0;
    std::string sha256;
    std::filesystem::path source;
};

struct LauncherPlatform {
    std::string name;                // "windows" or "linux": its folder and manifest key
    std::vector<LauncherFile> files; // the program first
};

struct LauncherRelease {
    long long version = 0;
    std::vector<LauncherPlatform> platforms;
    bool Empty() const { return platforms.empty(); }
};

// The folder in a release that holds the launcher: "launcher/<platform>/<name>".
inline constexpr const char* kLauncherFolder = "launcher";

// Reads --launcher DIR: windows/ with varnoq-downloader.exe, linux/ with
// varnoq-downloader (at least one of them), each with plain files only beside it.
Outcome ReadLauncherFolder(const std::filesystem::path& dir, long long version,
                           LauncherRelease& out);

// The live release's launcher, carried on by a publish without --launcher; empty when
// the live release has none.
Outcome CarriedLauncher(const SiteState& site, LauncherRelease& out);

// A launcher of a lower version than the live one's is refused (launchers would never
// take it), and so is the same version with other files.
Outcome CheckLauncherVersion(const SiteState& site, const LauncherRelease& launcher);

// The manifest lines: "launcherversion:N" and per platform
// "launcher<platform>:name:size:sha256;name:size:sha256..." (the program first).
std::string LauncherLines(const LauncherRelease& launcher);

// Links (or copies) the files into releaseFolder/launcher/<platform>/.
Outcome WriteLauncherFiles(const LauncherRelease& launcher,
                           const std::filesystem::path& releaseFolder);

} // namespace publish
