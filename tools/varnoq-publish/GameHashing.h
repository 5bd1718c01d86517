#pragma once
// The MD5 of every game file, on every core.
#include "GameTree.h"
#include "Outcome.h"

#include <vector>

namespace publish {

// Fills md5 and crc32 of each file, and sha256 in the same read when withSha256; refuses a file
// that cannot be read or changed its size.
Outcome HashGameFiles(std::vector<GameFile>& files, bool withSha256 = false);

} // namespace publish
