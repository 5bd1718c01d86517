// Our formats against Debian's casync on real files: the chunker cuts where `casync make`
// cuts (inputs at the chunk size bounds, runs of one byte, random data), and the index
// and store casync writes are read by us, chunk by chunk, and written back alike.
#include "archive/casync/BlobIndex.h"
#include "archive/casync/ChunkCodec.h"
#include "archive/casync/Chunker.h"
#include "tests/casync/CasyncTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace casync;
using namespace testsupport;

namespace {

// Runs casync on the content and returns the chunk ends from its index, read with our own reader.
// Names must differ between calls on one folder, since the input and the index are named after
// them; the store is shared. A failed run gives an empty index, which is reported here as a reader
// error. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<uint64_t> CasyncEnds(const TempDir& dir, const std::string& name,
                                 const std::string& content) {
    WriteHostFile(dir / name, content);
    const std::string bytes = CasyncMake(dir / "store", dir / (name + ".caibx"), dir / name);
    const BlobIndexRead read = ReadBlobIndex(bytes);
    EXPECT_TRUE(read.ok) << name << ": " << read.error;
    std::vector<uint64_t> ends;
    for (const IndexChunk& chunk : read.index.chunks)
        ends.push_back(chunk.end);
    return ends;
}

} // namespace

TEST(CasyncInterop, ChunkerCutsWhereCasyncCuts) {
    constexpr size_t KiB = 1024;
    // The fixed seed makes the bytes, and so the cuts, the same on every run; the cases below take
    // their random parts from this one string.
    const std::string random = RandomBytes(3 * 1024 * KiB, 42);
    struct Case {
        std::string name;
        std::string content;
    };
    // The short inputs step over each bound by one byte: 47 and 48 around the window, then one
    // below, at and one above the minimum of 16 KiB and the maximum of 256 KiB. The runs and the
    // repeated block add content where the cuts depend on more than random bytes.
    std::vector<Case> cases = {
        {"one-byte", "x"},
        {"below-window", random.substr(0, 47)},
        {"window", random.substr(0, 48)},
        {"below-min", random.substr(0, 16 * KiB - 1)},
        {"min", random.substr(0, 16 * KiB)},
        {"above-min", random.substr(0, 16 * KiB + 1)},
        {"avg", random.substr(0, 64 * KiB)},
        {"below-max", random.substr(0, 256 * KiB - 1)},
        {"max", random.substr(0, 256 * KiB)},
        {"above-max", random.substr(0, 256 * KiB + 1)},
        {"run-of-zeros", std::string(1024 * KiB + 5, '\0')},
        {"run-of-ff", std::string(600 * KiB, '\xff')},
        {"random", random},
        {"random-then-run", random.substr(0, 300 * KiB) + std::string(700 * KiB, 'z') +
                                random.substr(300 * KiB, 200 * KiB)},
        {"repeated-block", random.substr(0, 20 * KiB) + random.substr(0, 20 * KiB) +
                               random.substr(0, 20 * KiB) + random.substr(0, 900 * KiB)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.content.data());
        const std::vector<uint64_t> ours = ChunkEnds(data, c.content.size());
        EXPECT_EQ(ours, CasyncEnds(dir, c.name, c.content)) << c.name;
    }
    // Fed in pieces of every awkward size, the cuts are the same as fed whole.
    const auto* data = reinterpret_cast<const uint8_t*>(random.data());
    const std::vector<uint64_t> whole = ChunkEnds(data, random.size());
    // One byte at a time, both sides of the 48-byte window, a size that lines up with no power of
    // two, and a large piece that can hold more than one cut.
    for (size_t piece : {size_t(1), size_t(47), size_t(48), size_t(4093), size_t(65536)}) {
        Chunker chunker;
        std::vector<uint64_t> ends;
        uint64_t chunkStart = 0;
        for (size_t at = 0; at < random.size();) {
            const size_t size = std::min(piece, random.size() - at);
            // Scan either takes the whole piece without a cut and remembers its state for the next
            // call, or returns how many bytes belong to the chunk that ends here. The rest of the
            // piece is then offered again from the new position. With pieces of 65536, the first
            // call returns 33698 and the second, starting there, 25467, which gives the cut at
            // 59165.
            const size_t taken = chunker.Scan(data + at, size);
            if (taken == Chunker::kNoCut) {
                at += size;
                continue;
            }
            at += taken;
            ends.push_back(at);
            chunkStart = at;
        }
        // The bytes after the last cut form a chunk that Scan does not report. The test against
        // chunkStart keeps the end from being added twice when a cut falls on the last byte.
        if (chunkStart != random.size())
            ends.push_back(random.size());
        EXPECT_EQ(ends, whole) << "pieces of " << piece;
    }
}

TEST(CasyncInterop, IndexAndStoreOfCasyncMakeAreReadAndWrittenBackAlike) {
    TempDir dir;
    // 716803 bytes cannot fit in fewer than three chunks of at most 256 KiB, so the index has
    // several entries to walk through.
    const std::string content = RandomBytes(700 * 1024 + 3, 7);
    WriteHostFile(dir / "game.bin", content);
    const std::string bytes = CasyncMake(dir / "store", dir / "game.caibx", dir / "game.bin");
    ASSERT_FALSE(bytes.empty()) << "casync make failed";
    const BlobIndexRead read = ReadBlobIndex(bytes);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.index.featureFlags, kBlobFeatureFlags);
    EXPECT_EQ(read.index.FileSize(), content.size());
    ASSERT_GT(read.index.chunks.size(), 1u);
    std::string joined;
    for (size_t i = 0; i < read.index.chunks.size(); ++i) {
        const IndexChunk& chunk = read.index.chunks[i];
        const std::string file = ReadHostFile(dir / ("store/" + ChunkStorePath(chunk.id)));
        ASSERT_FALSE(file.empty()) << ChunkStorePath(chunk.id);
        // Decoding checks the file against both the id and the size that the index gives, so each
        // chunk ties casync's index to its store.
        const ChunkDecode decode = DecodeChunk(file, chunk.id, read.index.ChunkSize(i));
        ASSERT_TRUE(decode.ok) << decode.error;
        joined += decode.data;
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
    // binary data.
    EXPECT_TRUE(joined == content);
    // The index we would write for the same chunks is byte for byte casync's.
    EXPECT_TRUE(WriteBlobIndex(read.index) == bytes);
}
