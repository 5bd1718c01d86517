#pragma once
// A blob index (.caibx): how one file is cut into chunks, each named by its digest.
// Read from bytes of any origin (a host, a disk) and refused with a reason when they
// are not a well-formed index; written exactly as casync writes one.
#include "archive/casync/CasyncFormat.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace casync {

struct IndexChunk {
    uint64_t end = 0; // offset in the file just past the chunk's last byte
    ChunkId id{};
};

struct BlobIndex {
    uint64_t featureFlags = kBlobFeatureFlags;
    ChunkSizes sizes;
    std::vector<IndexChunk> chunks; // in file order, ends strictly rising

    uint64_t FileSize() const { return chunks.empty() ? 0 : chunks.back().end; }
    uint64_t ChunkStart(size_t i) const { return i == 0 ? 0 : chunks[i - 1].end; }
    uint64_t ChunkSize(size_t i) const { return chunks[i].end - ChunkStart(i); }
};

struct BlobIndexRead {
    bool ok = false;
    BlobIndex index;
    std::string error; // why the bytes are not a usable index, when !ok
};

// Checks everything casync checks (types, sizes, tail) and more: chunk ends rise, no
// chunk is empty or larger than the index's maximum, and the digest is SHA-256.
BlobIndexRead ReadBlobIndex(std::string_view bytes);

// The index's bytes; the caller's chunks must already be well-formed.
std::string WriteBlobIndex(const BlobIndex& index);

} // namespace casync
