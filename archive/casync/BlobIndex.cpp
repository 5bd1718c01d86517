/*
 * Turns a chunk index from its byte form into a BlobIndex and back, as little-endian 64-bit words
 * and raw digests. Reading checks the total size first, because the word reads after it have no
 * bounds check of their own, then the header, the table's framing and tail, and last the chunks in
 * file order. A failed check returns a fresh result that holds just the reason, so a half-filled
 * index does not reach the caller. Writing validates nothing and appends the same fields front to
 * back.
 */
#include "archive/casync/BlobIndex.h"

#include <cstring>

namespace casync {

// The caller must make sure that at + 8 lies within bytes, as nothing is checked here. Going
// through uint8_t first keeps a byte of 0x80 or more from being sign-extended over the higher
// bits.
static uint64_t Le64(std::string_view bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

static void PutLe64(std::string& out, uint64_t value) {
    for (size_t i = 0; i < 8; ++i)
        out += static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
}

static BlobIndexRead Refused(std::string reason) {
    BlobIndexRead read;
    read.error = "not a usable chunk index (.caibx): " + std::move(reason);
    return read;
}

static bool SizeInLimits(uint64_t size) {
    return size >= kChunkSizeLimitMin && size <= kChunkSizeLimitMax;
}

BlobIndexRead ReadBlobIndex(std::string_view bytes) {
    // An index without chunks takes 48 + 16 + 40 = 104 bytes. With at least that many, the fixed
    // offsets read below in the header, table header and tail are in range.
    if (bytes.size() < kIndexMetadataSize)
        return Refused(std::to_string(bytes.size()) + " bytes, fewer than an empty index has");
    if (Le64(bytes, 0) != kIndexHeaderSize || Le64(bytes, 8) != kIndexType)
        return Refused("it does not start with an index header");
    BlobIndexRead read;
    BlobIndex& index = read.index;
    index.featureFlags = Le64(bytes, 16);
    index.sizes.min = Le64(bytes, 24);
    index.sizes.avg = Le64(bytes, 32);
    index.sizes.max = Le64(bytes, 40);
    if (index.featureFlags & kSha512_256Flag)
        return Refused("its chunks are named by SHA-512/256; only SHA-256 is used here "
                       "(casync make --digest=sha256)");
    if (!SizeInLimits(index.sizes.min) || !SizeInLimits(index.sizes.avg) ||
        !SizeInLimits(index.sizes.max) || index.sizes.min > index.sizes.avg ||
        index.sizes.avg > index.sizes.max)
        return Refused("its chunk sizes (" + std::to_string(index.sizes.min) + "/" +
                       std::to_string(index.sizes.avg) + "/" + std::to_string(index.sizes.max) +
                       ") are out of bounds");
    if (Le64(bytes, kIndexHeaderSize) != UINT64_MAX ||
        Le64(bytes, kIndexHeaderSize + 8) != kTableType)
        return Refused("its chunk table does not follow the header");
    // A file of 184 bytes leaves 80 here, which is two items of 40; a remainder would mean a
    // partial item.
    const size_t tableBytes = bytes.size() - kIndexMetadataSize;
    if (tableBytes % kTableItemSize != 0)
        return Refused("its chunk table is cut short or overlong (" + std::to_string(bytes.size()) +
                       " bytes)");
    const size_t tail = bytes.size() - kTableTailSize;
    if (Le64(bytes, tail + 32) != kTableTailMarker)
        return Refused("it lacks the end marker of its chunk table (cut short?)");
    if (Le64(bytes, tail + 16) != kIndexHeaderSize ||
        Le64(bytes, tail + 24) != bytes.size() - kIndexHeaderSize)
        return Refused("the end of its chunk table gives sizes that are not its own");

    const size_t count = tableBytes / kTableItemSize;
    index.chunks.resize(count);
    uint64_t previousEnd = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kIndexHeaderSize + kTableHeaderSize + i * kTableItemSize;
        IndexChunk& chunk = index.chunks[i];
        chunk.end = Le64(bytes, at);
        // previousEnd starts at 0, so a first chunk that ends at 0 is refused as empty too.
        // Passing this test also keeps the subtraction below from wrapping.
        if (chunk.end <= previousEnd)
            return Refused("chunk " + std::to_string(i + 1) + " of " + std::to_string(count) +
                           " ends at " + std::to_string(chunk.end) +
                           ", not after the one before it (" + std::to_string(previousEnd) + ")");
        if (chunk.end - previousEnd > index.sizes.max)
            return Refused("chunk " + std::to_string(i + 1) + " of " + std::to_string(count) +
                           " holds " + std::to_string(chunk.end - previousEnd) +
                           " bytes, more than the index's maximum of " +
                           std::to_string(index.sizes.max));
        std::memcpy(chunk.id.data(), bytes.data() + at + 8, kChunkIdSize);
        previousEnd = chunk.end;
    }
    read.ok = true;
    return read;
}

std::string WriteBlobIndex(const BlobIndex& index) {
    std::string out;
    out.reserve(kIndexMetadataSize + index.chunks.size() * kTableItemSize);
    PutLe64(out, kIndexHeaderSize);
    PutLe64(out, kIndexType);
    PutLe64(out, index.featureFlags);
    PutLe64(out, index.sizes.min);
    PutLe64(out, index.sizes.avg);
    PutLe64(out, index.sizes.max);
    PutLe64(out, UINT64_MAX);
    PutLe64(out, kTableType);
    for (const IndexChunk& chunk : index.chunks) {
        PutLe64(out, chunk.end);
        out.append(reinterpret_cast<const char*>(chunk.id.data()), chunk.id.size());
    }
    PutLe64(out, 0);
    PutLe64(out, 0);
    PutLe64(out, kIndexHeaderSize);
    // Counts from the table's header through the tail, which is the file less its index header:
    // two chunks give 16 + 80 + 40 = 136, the same 184 - 48 that ReadBlobIndex compares.
    PutLe64(out, kTableHeaderSize + index.chunks.size() * kTableItemSize + kTableTailSize);
    PutLe64(out, kTableTailMarker);
    return out;
}

} // namespace casync
