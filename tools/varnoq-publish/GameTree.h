#pragma once
// The files of a game folder, checked for what the launcher can install.
#include "Outcome.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

struct GameFile {
    std::string relative;           // '/'-separated: zip entry name and site path
    std::string listPath;           // '\'-separated: the launch list's key
    std::filesystem::path hostPath; // where to read it (symbolic links followed)
    std::uint64_t size = 0;
    std::time_t modified = 0;
    unsigned mode = 0644;    // permission bits, kept in the package
    std::string md5;         // 32 lower-case hex digits, once hashed
    std::string sha256;      // 64 lower-case hex digits, once hashed for a signed release
    std::uint32_t crc32 = 0; // the zip format's CRC-32 of its bytes, once hashed
};

// Walks gameDir and fills files in the launch list's key order (bytes of listPath).
// Refuses names the launcher cannot use, paths that differ only in letter case,
// names that collide with the site's own files, symbolic links leading outside the
// folder or in a loop, special files, and a folder without files.
Outcome ScanGameTree(const std::filesystem::path& gameDir, const std::string& versionFile,
                     std::vector<GameFile>& files);

} // namespace publish
