#pragma once
// The single files of the site: every game file under its relative path, each one
// renamed into place whole. A site copy that already holds the same bytes is kept.
#include "GameTree.h"
#include "Outcome.h"

#include <atomic>
#include <filesystem>
#include <vector>

namespace publish {

struct MirrorTally {
    std::size_t copied = 0;
    std::size_t unchanged = 0;
};

Outcome MirrorGameFiles(const std::vector<GameFile>& files, const std::filesystem::path& siteDir,
                        const std::atomic<bool>& cancel, MirrorTally& tally);

} // namespace publish
