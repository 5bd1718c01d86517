#pragma once
// The single files of a release folder: every game file under its relative path. A
// file the previous release (linkFrom) lists with the same MD5 and holds with the same
// size is linked from there
// (a hard link: no second copy on disk, and neither ever changes); any other is
// copied whole from the game. Never linked from the game folder itself, which the
// operator goes on editing.
#include "GameTree.h"
#include "Outcome.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace publish {

struct MirrorTally {
    std::size_t copied = 0;
    std::size_t linked = 0;
    std::uint64_t copiedBytes = 0;
};

// linkFrom may be empty (nothing to link from); linkFromList is its launch list
// (path -> md5).
Outcome MirrorGameFiles(const std::vector<GameFile>& files, const std::filesystem::path& folder,
                        const std::filesystem::path& linkFrom,
                        const std::map<std::string, std::string>& linkFromList,
                        const std::atomic<bool>& cancel, MirrorTally& tally);

// Links source to target when both hold the same bytes on one file system, else
// copies it; false (with errorText) when neither works.
bool LinkOrCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                std::string& errorText);

} // namespace publish
