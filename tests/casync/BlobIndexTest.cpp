// Blob indexes: ours read back as written, and garbage refused with a reason.
#include "archive/casync/BlobIndex.h"

#include <gtest/gtest.h>

using namespace casync;

namespace {

// Builds an index by running ends, not sizes: 20000, 90000 and 100001 make chunks of 20000, 70000
// and 10001 bytes. Each id is filled with the low byte of its end (0x20, 0x90, 0xa1), so the three
// ids differ and a swapped table item would show. Flags and size bounds keep their defaults, which
// the tests below count on.
BlobIndex ThreeChunks() {
    BlobIndex index;
    const uint64_t ends[] = {20000, 90000, 100001};
    for (uint64_t end : ends) {
        IndexChunk chunk;
        chunk.end = end;
        chunk.id.fill(static_cast<uint8_t>(end & 0xff));
        index.chunks.push_back(chunk);
    }
    return index;
}

// Overwrites eight bytes in place, lowest byte first, so 100 becomes 64 00 00 00 00 00 00 00.
// Nothing is checked or grown: at + 8 must not exceed the string's size.
void PutLe64At(std::string& bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; ++i)
        bytes[at + i] = static_cast<char>(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

TEST(BlobIndex, WrittenIndexReadsBackTheSame) {
    const BlobIndex written = ThreeChunks();
    const std::string bytes = WriteBlobIndex(written);
    EXPECT_EQ(bytes.size(), kIndexMetadataSize + 3 * kTableItemSize);
    const BlobIndexRead read = ReadBlobIndex(bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.index.featureFlags, kBlobFeatureFlags);
    EXPECT_EQ(read.index.sizes.min, 16u * 1024);
    EXPECT_EQ(read.index.sizes.avg, 64u * 1024);
    EXPECT_EQ(read.index.sizes.max, 256u * 1024);
    ASSERT_EQ(read.index.chunks.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.index.chunks[i].end, written.chunks[i].end);
        EXPECT_EQ(read.index.chunks[i].id, written.chunks[i].id);
    }
    EXPECT_EQ(read.index.FileSize(), 100001u);
    // A chunk starts where the one before it ends, and its size is the difference of the two ends:
    // chunk 2 has 100001 - 90000 = 10001 bytes.
    EXPECT_EQ(read.index.ChunkStart(1), 20000u);
    EXPECT_EQ(read.index.ChunkSize(2), 10001u);

    // An index without chunks is valid and stands for an empty file; its size must come out as 0
    // although there is no last chunk to take an end from.
    const BlobIndexRead empty = ReadBlobIndex(WriteBlobIndex(BlobIndex()));
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_TRUE(empty.index.chunks.empty());
    EXPECT_EQ(empty.index.FileSize(), 0u);
}

TEST(BlobIndex, GarbageIsRefusedWithItsReason) {
    const std::string good = WriteBlobIndex(ThreeChunks());
    // Offset of the first table item. Item i lies at table + i * kTableItemSize and begins with
    // its chunk's end, which is what the patches below overwrite.
    const size_t table = kIndexHeaderSize + kTableHeaderSize;
    const size_t tail = good.size() - kTableTailSize;
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"empty", "", "fewer than an empty index has"},
        {"html", std::string("<html><body>404 Not Found</body></html>") + std::string(100, ' '),
         "does not start with an index header"},
        {"cut in the table", good.substr(0, good.size() - 7), "cut short or overlong"},
        {"tail cut off", good.substr(0, good.size() - kTableTailSize), "end marker"},
        {"one byte more", good + "x", "cut short or overlong"},
    };
    // Each patch starts from a fresh copy of the good index and changes one eight-byte field, so
    // the refusal can be traced to that field alone.
    auto patched = [&](const char* what, size_t at, uint64_t value, const char* reason) {
        std::string bytes = good;
        PutLe64At(bytes, at, value);
        cases.push_back({what, bytes, reason});
    };
    patched("other object type", 8, 0x1396fabcea5bbb51ull, "does not start with an index header");
    patched("sha512/256", 16, kBlobFeatureFlags | kSha512_256Flag, "SHA-512/256");
    patched("minimum zero", 24, 0, "out of bounds");
    patched("average below minimum", 32, 100, "out of bounds");
    patched("maximum over the limit", 40, 1ull << 40, "out of bounds");
    patched("no table", kIndexHeaderSize + 8, 0, "chunk table does not follow");
    patched("table size given", kIndexHeaderSize, 1000, "chunk table does not follow");
    // The second chunk would end at 100 although the first ends at 20000.
    patched("chunk ends before the one before", table + kTableItemSize, 100,
            "not after the one before it");
    // Ends must grow strictly: an end of 0 gives the first chunk no bytes at all.
    patched("first chunk empty", table, 0, "not after the one before it");
    // The third chunk starts at 90000, so this end makes it 262145 bytes long, one more than the
    // maximum of 256 KiB.
    patched("chunk beyond the maximum", table + 2 * kTableItemSize, 90000 + 256 * 1024 + 1,
            "more than the index's maximum");
    patched("tail lies about the size", tail + 24, 9999, "sizes that are not its own");
    patched("tail names another header", tail + 16, 64, "sizes that are not its own");
    for (const Case& c : cases) {
        const BlobIndexRead read = ReadBlobIndex(c.bytes);
        EXPECT_FALSE(read.ok) << c.what;
        // Every refusal must carry the general phrase as well as the reason that belongs to its
        // case.
        EXPECT_NE(read.error.find("not a usable chunk index"), std::string::npos) << c.what;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.what << ": " << read.error;
    }
    // Every cut of a good index is refused, never read as a shorter one.
    for (size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(ReadBlobIndex(good.substr(0, size)).ok) << size;
}
