#pragma once
// The game releases the robustness tests publish: a first one, a second that changes
// single files under the same package number, and a third with a new package number.
#include "tests/robust/Sandbox.h"

#include <cstdint>
#include <string>

namespace robust {

// size bytes that depend on seed, so that two versions of a file differ throughout.
std::string Blob(uint32_t seed, size_t size);

Release FirstRelease();
// Changes two files (one in a folder, one at the top) and adds one in a new folder.
Release SingleFilesRelease();
// A new package number with a changed executable, data and streamed assets.
Release NewPackageRelease();

// The path of the second release's changed file in a folder, as fetched alone.
extern const char* const kQueuedFile;

} // namespace robust
