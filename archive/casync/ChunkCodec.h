#pragma once
// One chunk of a store (.cacnk): the chunk's bytes as one zstd frame, as casync writes
// and reads them. Decoding checks the chunk's size and digest, so a damaged, cut, wrong
// or hostile file (an HTML error page, a frame that would unpack without end) is refused
// with a reason instead of being trusted.
#include "archive/casync/CasyncFormat.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace casync {

// The SHA-256 of the bytes: the chunk's name.
ChunkId ChunkDigest(const void* data, size_t size);

// The .cacnk file's bytes for a chunk (zstd level 3, as casync). False only when the
// library failed (short of memory); error says why.
bool EncodeChunk(const void* data, size_t size, std::string& encoded, std::string& error);

struct ChunkDecode {
    bool ok = false;
    std::string data;  // the chunk's bytes, when ok
    std::string error; // why the file is not the chunk asked for, when !ok
};

// Unpacks a .cacnk file's bytes, expecting exactly expectedSize bytes whose digest is
// expectedId; never unpacks more than expectedSize (plus one byte to notice the excess).
ChunkDecode DecodeChunk(std::string_view encoded, const ChunkId& expectedId, uint64_t expectedSize);

} // namespace casync
