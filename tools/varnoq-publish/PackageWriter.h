#pragma once
// The client package: one zip archive with every game file, written with minizip's
// zip interface. Entries are deflated here (raw mode) so that a file whose first
// megabyte does not shrink is stored instead, which keeps already compressed game data
// fast to pack and to unpack.
#include "GameTree.h"
#include "Outcome.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// Writes files into a new archive at path (which must not be open elsewhere), with
// comment as the archive's comment. Fails when a file cannot be read or no longer has
// the size and MD5 it was listed with. Stops early when cancel becomes true.
Outcome WritePackage(const std::vector<GameFile>& files, const std::filesystem::path& path,
                     int level, const std::string& comment, const std::atomic<bool>& cancel);

// The archive comment of an existing package; empty when it cannot be read.
std::string ReadPackageComment(const std::filesystem::path& path);

} // namespace publish
