#pragma once
// What the engine reads of a chunk store's formats (casync's): a blob index (.caibx)
// names a file's chunks in order, each by its end offset and the SHA-256 of its bytes;
// a chunk in the store is its bytes compressed with zstd on their own; seed files are
// cut into chunks by the same content-defined chunker the store was made with, so that
// equal content gives equal chunks wherever it lies.
#include "platform/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IndexedChunk {
    uint64_t end = 0; // offset just past the chunk in the file
    uint8_t digest[platform::kSha256Size] = {};
};

struct BlobIndex {
    uint64_t minSize = 0;
    uint64_t avgSize = 0;
    uint64_t maxSize = 0;
    std::vector<IndexedChunk> chunks;
    uint64_t FileSize() const { return chunks.empty() ? 0 : chunks.back().end; }
};

// Reads an index from its bytes. False, with the reason, for anything that is not a
// well-formed blob index: chunk sizes outside the index's own bounds, offsets that do not
// grow, a damaged tail.
bool ReadBlobIndex(const char* data, size_t size, BlobIndex& index, std::wstring& problem);

// The chunk boundaries of a stream fed piece by piece.
class SeedChunker {
public:
    SeedChunker(uint64_t minSize, uint64_t avgSize, uint64_t maxSize);
    // How many of the size bytes at data belong to the current chunk, when it ends among
    // them (the chunk then ends there and the next one starts); size when it goes on.
    size_t Scan(const uint8_t* data, size_t size, bool& ended);

private:
    uint32_t _hash = 0;
    size_t _windowFill = 0;
    uint64_t _chunkSize = 0;
    uint64_t _min;
    uint64_t _max;
    uint64_t _discriminator;
    uint8_t _window[48] = {};
};

// A chunk's bytes from their stored (compressed) form; false when they do not decode to
// exactly expectedSize bytes.
bool DecodeChunk(const char* data, size_t size, size_t expectedSize, std::vector<uint8_t>& out);

// The store's name of a chunk: "<first four hex digits>/<64 hex digits>.cacnk".
std::wstring ChunkStorePath(const uint8_t (&digest)[platform::kSha256Size]);
