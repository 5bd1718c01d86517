// One file rebuilt from its blob index on real files: what a part already holds at its
// start is kept, seeds give the chunks they hold wherever they lie in them, a seed that
// changed after it was cut costs a fetch and never a wrong byte, and a failed build keeps
// the chunks it wrote for the next attempt. The chunks to fetch come from the file's own
// bytes here; the store's transfers are tested against a real host in the tools' tests.
#include "update/chunks/ChunkAssembly.h"
#include "update/chunks/ChunkSiteBase.h"

#include "archive/casync/ChunkCodec.h"
#include "archive/casync/Chunker.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace testsupport;

namespace {

// Small chunks, so that a small file has many.
const casync::ChunkSizes kSizes{1024, 4096, 16384};

std::string Bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

casync::BlobIndex IndexOf(const std::string& content) {
    casync::BlobIndex index;
    index.sizes = kSizes;
    uint64_t start = 0;
    for (const uint64_t end : casync::ChunkEnds(reinterpret_cast<const uint8_t*>(content.data()),
                                                content.size(), kSizes)) {
        index.chunks.push_back({end, casync::ChunkDigest(content.data() + start, end - start)});
        start = end;
    }
    return index;
}

class ChunkAssemblyTest : public ::testing::Test {
protected:
    std::wstring Path(const std::string& name) const {
        return platform::FromHostPath(m_dir / name);
    }

    // Builds the file into its part, the chunks fetched from content; counts the fetches.
    bool Build(ChunkAssembly& assembly, const ChunkSeeds& seeds, const std::string& content,
               size_t failAtFetch = SIZE_MAX) {
        const FetchChunk fetch = [&](const casync::IndexChunk& chunk, uint64_t size,
                                     std::string& bytes, uint64_t& arrived, std::wstring& problem) {
            if (m_fetches++ == failAtFetch) {
                problem = L"the host went away";
                return false;
            }
            bytes = content.substr(chunk.end - size, size);
            arrived = size;
            return true;
        };
        std::wstring problem;
        const bool built = assembly.Build(seeds, fetch, nullptr, problem);
        m_problem = problem;
        return built;
    }

    // The file content planned into "new.bin.part" with "old.bin" (holding seed) cut into
    // seeds.
    ChunkAssembly& PlanFromSeed(const std::string& seed, const std::string& content,
                                ChunkSeeds& seeds) {
        WriteHostFile(m_dir / "old.bin", seed);
        m_index = IndexOf(content);
        seeds.AddFile(Path("old.bin"));
        m_assembly = std::make_unique<ChunkAssembly>(m_index, Path("new.bin.part"));
        m_assembly->Plan(seeds);
        return *m_assembly;
    }

    TempDir m_dir;
    casync::BlobIndex m_index;
    std::unique_ptr<ChunkAssembly> m_assembly;
    size_t m_fetches = 0;
    std::wstring m_problem;
};

TEST_F(ChunkAssemblyTest, SeedsGiveTheirChunksWhereverTheyLie) {
    const std::string old = Bytes(200000, 1);
    // The new file: the old one with bytes inserted near its start and one changed
    // further on, so that most chunks moved.
    std::string content = old.substr(0, 3000) + Bytes(500, 2) + old.substr(3000);
    content[150000] ^= 1;
    ChunkSeeds seeds(kSizes);
    ChunkAssembly& assembly = PlanFromSeed(old, content, seeds);
    EXPECT_EQ(assembly.ChunksKept(), 0u);
    EXPECT_GT(assembly.ChunksToFetch(), 0u);
    EXPECT_LT(assembly.BytesToFetch(), content.size() / 4) << assembly.BytesToFetch();

    ASSERT_TRUE(Build(assembly, seeds, content)) << platform::ToUtf8(m_problem);
    EXPECT_EQ(ReadHostFile(m_dir / "new.bin.part"), content);
    EXPECT_EQ(m_fetches, assembly.ChunksToFetch());
    EXPECT_EQ(assembly.BytesArrived(), assembly.BytesToFetch());
    EXPECT_EQ(assembly.BytesCopied() + assembly.BytesArrived(), content.size());
}

TEST_F(ChunkAssemblyTest, ASeedChangedAfterItWasCutCostsAFetchNotAWrongByte) {
    const std::string content = Bytes(100000, 3);
    ChunkSeeds seeds(kSizes);
    ChunkAssembly& assembly = PlanFromSeed(content, content, seeds);
    EXPECT_EQ(assembly.ChunksToFetch(), 0u);
    // Another program writes into the seed between the plan and the build.
    std::string changed = content;
    changed[50000] ^= 0x40;
    WriteHostFile(m_dir / "old.bin", changed);

    ASSERT_TRUE(Build(assembly, seeds, content)) << platform::ToUtf8(m_problem);
    EXPECT_EQ(ReadHostFile(m_dir / "new.bin.part"), content);
    EXPECT_EQ(m_fetches, 1u);
}

// The part an earlier attempt left: the chunks at its start that match are kept, from the
// first one that does not on everything is built anew; a part longer than the file is
// no earlier attempt's at all.
TEST_F(ChunkAssemblyTest, APartKeepsTheWholeChunksAtItsStart) {
    const std::string content = Bytes(120000, 4);
    m_index = IndexOf(content);
    ASSERT_GE(m_index.chunks.size(), 6u);
    const uint64_t threeChunks = m_index.chunks[2].end;
    struct Case {
        const char* name;
        std::string part;
        size_t kept;
    };
    const std::vector<Case> cases = {
        {"three whole chunks", content.substr(0, threeChunks), 3},
        {"three whole chunks and half of the fourth",
         content.substr(0, threeChunks + (m_index.chunks[3].end - threeChunks) / 2), 3},
        {"three whole chunks, then other bytes", content.substr(0, threeChunks) + Bytes(5000, 9),
         3},
        {"a damaged first chunk", "x" + content.substr(1, threeChunks - 1), 0},
        {"longer than the file", content + "more", 0},
        {"the whole file", content, m_index.chunks.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(m_dir / "new.bin.part", c.part);
        ChunkSeeds seeds(kSizes);
        ChunkAssembly assembly(m_index, Path("new.bin.part"));
        assembly.Plan(seeds);
        EXPECT_EQ(assembly.ChunksKept(), c.kept);
        m_fetches = 0;
        ASSERT_TRUE(Build(assembly, seeds, content)) << platform::ToUtf8(m_problem);
        EXPECT_EQ(ReadHostFile(m_dir / "new.bin.part"), content);
        EXPECT_EQ(m_fetches, assembly.ChunksToFetch());
    }
}

TEST_F(ChunkAssemblyTest, AFailedBuildKeepsTheChunksItWroteForTheNextAttempt) {
    const std::string content = Bytes(120000, 5);
    m_index = IndexOf(content);
    ChunkSeeds seeds(kSizes);
    ChunkAssembly first(m_index, Path("new.bin.part"));
    first.Plan(seeds);
    EXPECT_FALSE(Build(first, seeds, content, 4));
    EXPECT_EQ(m_problem, L"the host went away");

    ChunkAssembly second(m_index, Path("new.bin.part"));
    second.Plan(seeds);
    EXPECT_EQ(second.ChunksKept(), 4u);
    m_fetches = 0;
    ASSERT_TRUE(Build(second, seeds, content));
    EXPECT_EQ(m_fetches, m_index.chunks.size() - 4);
    EXPECT_EQ(ReadHostFile(m_dir / "new.bin.part"), content);
}

// A chunk the file holds twice is fetched once; the second copy comes from the part.
TEST_F(ChunkAssemblyTest, AChunkTheFileHoldsTwiceIsFetchedOnce) {
    const std::string half = Bytes(60000, 6);
    const std::string content = half + half;
    m_index = IndexOf(content);
    ChunkSeeds seeds(kSizes);
    ChunkAssembly assembly(m_index, Path("new.bin.part"));
    assembly.Plan(seeds);
    EXPECT_LT(assembly.BytesToFetch(), content.size() * 3 / 4);
    ASSERT_TRUE(Build(assembly, seeds, content));
    EXPECT_EQ(m_fetches, assembly.ChunksToFetch());
    EXPECT_EQ(ReadHostFile(m_dir / "new.bin.part"), content);
}

TEST(ChunkSiteBase, IsTheSiteOfAPublishedReleaseFolderElseTheCdnItself) {
    const struct {
        const wchar_t* cdn;
        const wchar_t* site;
    } cases[] = {
        {L"http://host/game/varnoq-releases/12/", L"http://host/game/"},
        {L"http://host/varnoq-releases/1/", L"http://host/"},
        {L"http://host/res/", L"http://host/res/"},
        {L"http://host/varnoq-releases/", L"http://host/varnoq-releases/"},
        {L"http://host/varnoq-releases/012/", L"http://host/varnoq-releases/012/"},
        {L"http://host/varnoq-releases/1x/", L"http://host/varnoq-releases/1x/"},
        {L"http://host/varnoq-releases/12", L"http://host/varnoq-releases/12"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChunkSiteBase(c.cdn), c.site) << platform::ToUtf8(c.cdn);
}

} // namespace
