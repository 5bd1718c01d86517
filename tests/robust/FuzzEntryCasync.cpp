#include "tests/robust/FuzzEntries.h"

#include "archive/casync/BlobIndex.h"
#include "archive/casync/ChunkCodec.h"
#include "archive/casync/Chunker.h"

#include <algorithm>

namespace fuzzentry {

namespace {

std::string IndexChecks(const std::string& bytes) {
    const casync::BlobIndexRead read = casync::ReadBlobIndex(bytes);
    if (!read.ok)
        return read.error.empty() ? "an index was refused without a reason" : "";
    const casync::BlobIndex& index = read.index;
    uint64_t previous = 0;
    for (size_t i = 0; i < index.chunks.size(); ++i) {
        if (index.chunks[i].end <= previous || index.ChunkSize(i) > index.sizes.max)
            return "an index was read with chunk " + std::to_string(i) + " out of order or size";
        previous = index.chunks[i].end;
    }
    // Written again, it is the same index of the same size (the tail's two reserved
    // words are the only bytes the reader does not look at).
    const std::string again = casync::WriteBlobIndex(index);
    if (again.size() != bytes.size())
        return "an index read and written again changed its size";
    const casync::BlobIndexRead reread = casync::ReadBlobIndex(again);
    if (!reread.ok || reread.index.chunks.size() != index.chunks.size() ||
        reread.index.FileSize() != index.FileSize())
        return "an index read and written again reads differently";
    return "";
}

std::string ChunkChecks(const std::string& bytes, uint64_t expectedSize) {
    // Named by the digest of its first bytes: a file that decodes must be exactly these.
    const casync::ChunkId id = casync::ChunkDigest(bytes.data(), std::min<size_t>(bytes.size(), 8));
    const casync::ChunkDecode decode = casync::DecodeChunk(bytes, id, expectedSize);
    if (!decode.ok)
        return decode.error.empty() ? "a chunk was refused without a reason" : "";
    if (decode.data.size() != expectedSize ||
        casync::ChunkDigest(decode.data.data(), decode.data.size()) != id)
        return "a chunk decoded to bytes other than the ones asked for";
    return "";
}

std::string ChunkerChecks(const std::string& bytes, const casync::ChunkSizes& sizes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::vector<uint64_t> ends = casync::ChunkEnds(data, bytes.size(), sizes);
    uint64_t previous = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        const uint64_t size = ends[i] - previous;
        const bool last = i + 1 == ends.size();
        // As casync's, the chunker looks at nothing before its window is full: below 48
        // bytes the maximum is the window.
        if (ends[i] <= previous ||
            size > std::max<uint64_t>(sizes.max, casync::kChunkerWindowSize) ||
            (!last && size < std::min<uint64_t>(sizes.min, casync::kChunkerWindowSize)))
            return "chunk " + std::to_string(i) + " has " + std::to_string(size) + " bytes";
        previous = ends[i];
    }
    if (!bytes.empty() && (ends.empty() || ends.back() != bytes.size()))
        return "the chunks do not end at the end of the bytes";
    // Fed in pieces of 7 bytes, the cuts are the same.
    casync::Chunker chunker(sizes);
    std::vector<uint64_t> pieces;
    size_t start = 0;
    for (size_t at = 0; at < bytes.size();) {
        const size_t size = std::min<size_t>(7, bytes.size() - at);
        const size_t cut = chunker.Scan(data + at, size);
        at += cut == casync::Chunker::kNoCut ? size : cut;
        if (cut != casync::Chunker::kNoCut)
            pieces.push_back(start = at);
    }
    if (start != bytes.size())
        pieces.push_back(bytes.size());
    return pieces == ends ? "" : "fed in pieces, the chunker cut elsewhere";
}

} // namespace

std::string CasyncFormats(const uint8_t* data, size_t size) {
    if (size == 0)
        return "";
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        return IndexChecks(bytes);
    case 1: {
        // Two bytes of expected size, then the chunk file.
        if (bytes.size() < 2)
            return "";
        const uint64_t expected = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1])
                                                                       << 8;
        return ChunkChecks(bytes.substr(2), expected);
    }
    default: {
        // Small chunk sizes from the first byte, so short inputs hold many chunks.
        const uint64_t min = 1 + (bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]) % 64);
        return ChunkerChecks(bytes, {min, min * 4, min * 16});
    }
    }
}

} // namespace fuzzentry
