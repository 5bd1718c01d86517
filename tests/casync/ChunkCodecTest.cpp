// Store chunks: what we encode decodes to its bytes, the store's file names, and
// damaged or foreign files refused with a reason.
#include "archive/casync/ChunkCodec.h"
#include "tests/casync/RandomBytes.h"

#include <gtest/gtest.h>

using namespace casync;
using namespace testsupport;

TEST(ChunkCodec, EncodedChunkDecodesToItsBytes) {
    // The random part hardly compresses and the run of one letter does, so the encoded chunk
    // covers both and still comes out smaller than its 70000 bytes.
    const std::string chunk = RandomBytes(40000, 3) + std::string(30000, 'a');
    std::string encoded, error;
    ASSERT_TRUE(EncodeChunk(chunk.data(), chunk.size(), encoded, error)) << error;
    EXPECT_LT(encoded.size(), chunk.size());
    // The id is the digest of the unpacked bytes, not of the encoded file.
    const ChunkId id = ChunkDigest(chunk.data(), chunk.size());
    const ChunkDecode decode = DecodeChunk(encoded, id, chunk.size());
    ASSERT_TRUE(decode.ok) << decode.error;
    EXPECT_TRUE(decode.data == chunk);
}

// The id's bytes run from 0xa0 to 0xbf, two lowercase hex digits each. The first four digits name
// the folder and the whole name is repeated in the file's name.
TEST(ChunkCodec, StorePathAndHexNames) {
    ChunkId id{};
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<uint8_t>(0xa0 + i);
    const std::string hex = ChunkIdHex(id);
    EXPECT_EQ(hex.substr(0, 6), "a0a1a2");
    EXPECT_EQ(ChunkStorePath(id), "a0a1/" + hex + ".cacnk");
    ChunkId parsed{};
    ASSERT_TRUE(ParseChunkIdHex(hex, parsed));
    EXPECT_EQ(parsed, id);
    // One digit short is refused, and so is the right length with a character that is not a hex
    // digit.
    EXPECT_FALSE(ParseChunkIdHex(hex.substr(1), parsed));
    EXPECT_FALSE(ParseChunkIdHex(hex.substr(1) + "g", parsed));
    // The digest of nothing, as sha256sum prints it.
    EXPECT_EQ(ChunkIdHex(ChunkDigest("", 0)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ChunkCodec, DamagedOrForeignChunksAreRefused) {
    const std::string chunk = RandomBytes(50000, 11);
    std::string encoded, error;
    ASSERT_TRUE(EncodeChunk(chunk.data(), chunk.size(), encoded, error)) << error;
    const ChunkId id = ChunkDigest(chunk.data(), chunk.size());
    std::string flipped = encoded;
    flipped[flipped.size() / 2] ^= 0x40;
    // Differs from the true id in one bit, so the file itself is intact and only the digest
    // comparison can refuse it.
    ChunkId otherId = id;
    otherId[0] ^= 1;
    // A frame that unpacks to far more than a chunk: a megabyte of zeros.
    const std::string zeros(1 << 20, '\0');
    std::string bomb;
    // The case below allows this chunk 256 KiB, a quarter of what it unpacks to. Its id is wrong
    // too, so the expected "more than" shows that the size is judged before the digest.
    ASSERT_TRUE(EncodeChunk(zeros.data(), zeros.size(), bomb, error));
    struct Case {
        const char* what;
        std::string bytes;
        ChunkId id;
        uint64_t size;
        const char* reason;
    };
    // The size is the one an index would give and must match exactly: for the chunk of 50000
    // bytes, both 49999 and 50001 are refused, each with its own reason.
    const Case cases[] = {
        {"html page", "<!DOCTYPE html><html>Not Found</html>", id, chunk.size(),
         "not a zstd-compressed chunk"},
        {"empty file", "", id, chunk.size(), "not a zstd-compressed chunk"},
        {"cut short", encoded.substr(0, encoded.size() / 2), id, chunk.size(), "cut short"},
        {"one bit flipped", flipped, id, chunk.size(), ""},
        {"another chunk's name", encoded, otherId, chunk.size(), "do not have the digest"},
        {"index says smaller", encoded, id, chunk.size() - 1, "more than"},
        {"index says larger", encoded, id, chunk.size() + 1, "unpacks to 50000 bytes"},
        {"unpacks without end", bomb, id, 256 * 1024, "more than"},
    };
    for (const Case& c : cases) {
        const ChunkDecode decode = DecodeChunk(c.bytes, c.id, c.size);
        EXPECT_FALSE(decode.ok) << c.what;
        EXPECT_FALSE(decode.error.empty()) << c.what;
        EXPECT_NE(decode.error.find(c.reason), std::string::npos) << c.what << ": " << decode.error;
    }
}
