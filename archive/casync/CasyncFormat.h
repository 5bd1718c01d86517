#pragma once
// The constants of casync's blob index (.caibx) and chunk store (.cacnk) formats, so
// that our indexes and stores are read by casync and desync, and theirs by us. Every
// number in the files is little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace casync {

// A chunk is named by the SHA-256 of its uncompressed bytes.
constexpr size_t kChunkIdSize = 32;
using ChunkId = std::array<uint8_t, kChunkIdSize>;

// Object types: the index header, the table of chunks, and the marker closing the table.
constexpr uint64_t kIndexType = 0x96824d9c7b129ff9ull;
constexpr uint64_t kTableType = 0xe75b9e112f17417dull;
constexpr uint64_t kTableTailMarker = 0x4b4f050e5549ecd1ull;

// Feature flags an index carries. A blob index made by `casync make --digest=sha256`
// carries kBlobFeatureFlags; kSha512_256Flag marks the other digest, which we do not use.
constexpr uint64_t kExcludeFileFlag = 0x1000000000000000ull;
constexpr uint64_t kSha512_256Flag = 0x2000000000000000ull;
constexpr uint64_t kExcludeSubmountsFlag = 0x4000000000000000ull;
constexpr uint64_t kExcludeNodumpFlag = 0x8000000000000000ull;
constexpr uint64_t kBlobFeatureFlags = kExcludeFileFlag | kExcludeNodumpFlag;

// Sizes of the index's parts: header (size, type, flags, min, avg, max), the table's
// header (size UINT64_MAX, type), one item per chunk (end offset, digest) and the tail
// (two zero words, offset of the index header, table size, marker).
constexpr size_t kIndexHeaderSize = 48;
constexpr size_t kTableHeaderSize = 16;
constexpr size_t kTableItemSize = 8 + kChunkIdSize;
constexpr size_t kTableTailSize = 40;
constexpr size_t kIndexMetadataSize = kIndexHeaderSize + kTableHeaderSize + kTableTailSize;

// The bounds casync accepts for any chunk size parameter.
constexpr uint64_t kChunkSizeLimitMin = 1;
constexpr uint64_t kChunkSizeLimitMax = 128ull * 1024 * 1024;

struct ChunkSizes {
    uint64_t min = 16 * 1024;
    uint64_t avg = 64 * 1024;
    uint64_t max = 256 * 1024;
};

// Where a chunk lives in a store, relative to the store's root, with '/' between
// folder and file: "<first four hex digits>/<64 hex digits>.cacnk".
std::string ChunkStorePath(const ChunkId& id);
std::string ChunkIdHex(const ChunkId& id);
// False unless text is exactly 64 hex digits (either case).
bool ParseChunkIdHex(const std::string& text, ChunkId& id);

} // namespace casync
