// The chunk store a publish writes beside its release: Debian's casync extracts every
// indexed file from it byte for byte (with and without the old file as seed), a
// republish stores only the chunks of what changed and reads no unchanged file again,
// --prune keeps exactly what the kept releases use, and today's launcher installs as
// before.
#include "PublishFixture.h"

#include "archive/casync/BlobIndex.h"
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

struct ListedIndex {
    std::string path; // the launch list's spelling
    std::string sha256;
    std::uint64_t size = 0;
};

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Sha256Hex(const std::string& bytes) {
    testsupport::TempDir dir;
    testsupport::WriteHostFile(dir / "in", bytes);
    const std::string command = "sha256sum " + Quoted(dir / "in") + " > " + Quoted(dir / "out");
    if (std::system(command.c_str()) != 0)
        return "";
    return testsupport::ReadHostFile(dir / "out").substr(0, 64);
}

class PublishChunkStoreTest : public PublishFixture {
protected:
    std::vector<ListedIndex> IndexList(long long release = 0) const {
        std::vector<ListedIndex> listed;
        const std::string text = testsupport::ReadHostFile(ReleasePath("launchindex.txt", release));
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const std::size_t second = line.rfind(':');
            const std::size_t first = line.rfind(':', second - 1);
            listed.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                              std::stoull(line.substr(second + 1))});
        }
        return listed;
    }

    std::string IndexFile(const ListedIndex& entry) const {
        return SitePath("index/" + entry.sha256 + ".caibx");
    }

    // casync extract of every listed file reproduces the game's bytes.
    void ExpectCasyncExtracts(long long release, const std::string& seedDir = "") {
        const auto listed = IndexList(release);
        ASSERT_FALSE(listed.empty());
        for (const ListedIndex& entry : listed) {
            std::string relative = entry.path;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            const std::string out = m_root / "extracted.bin";
            std::string command =
                std::string(VARNOQ_CASYNC) + " extract --store=" + Quoted(SitePath("store")) + " ";
            if (!seedDir.empty())
                command += "--seed=" + Quoted(seedDir + "/" + relative) + " ";
            command += Quoted(IndexFile(entry)) + " " + Quoted(out);
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            EXPECT_TRUE(testsupport::ReadHostFile(out) ==
                        testsupport::ReadHostFile(GameDir() + "/" + relative))
                << entry.path;
            fs::remove(out);
        }
    }

    // Every chunk file of the store: name -> (inode, modification time).
    std::map<std::string, std::pair<ino_t, long>> StoreFiles() const {
        std::map<std::string, std::pair<ino_t, long>> files;
        if (!fs::exists(SitePath("store")))
            return files;
        for (const auto& entry : fs::recursive_directory_iterator(SitePath("store"))) {
            struct stat info {};
            if (entry.is_regular_file() && stat(entry.path().c_str(), &info) == 0)
                files[entry.path().filename().string()] = {info.st_ino, info.st_mtim.tv_nsec};
        }
        return files;
    }

    // The chunk files the indexes of release use.
    std::set<std::string> ChunksOf(long long release) const {
        std::set<std::string> chunks;
        for (const ListedIndex& entry : IndexList(release)) {
            const casync::BlobIndexRead read =
                casync::ReadBlobIndex(testsupport::ReadHostFile(IndexFile(entry)));
            EXPECT_TRUE(read.ok) << read.error;
            for (const casync::IndexChunk& chunk : read.index.chunks)
                chunks.insert(casync::ChunkIdHex(chunk.id) + ".cacnk");
        }
        return chunks;
    }

    void WriteLargeGame() {
        WriteDefaultGame();
        WriteGameFile("stepora_Data/sharedassets0.assets", IncompressibleContent(3 << 20, 5));
        WriteGameFile("stepora_Data/resources.assets",
                      std::string(1 << 20, '\0') + IncompressibleContent(700000, 6));
        WriteGameFile("stepora_Data/level1", IncompressibleContent(256 * 1024, 7));
        WriteGameFile("stepora_Data/level0", IncompressibleContent(256 * 1024 - 1, 8));
    }
};

TEST_F(PublishChunkStoreTest, CasyncExtractsEveryIndexedFileFromTheStore) {
    for (const bool signing : {false, true}) {
        SCOPED_TRACE(signing ? "signed" : "unsigned");
        fs::remove_all(SiteDir());
        fs::remove_all(GameDir());
        WriteLargeGame();
        std::vector<std::string> args;
        if (signing)
            args = {"--sign", UseNewReleaseKey(m_root / "release.pem").empty()
                                  ? ""
                                  : std::string(m_root / "release.pem")};
        const ToolResult publish = Publish(args);
        ASSERT_EQ(publish.exitCode, 0) << publish.err;
        EXPECT_NE(publish.out.find("chunks:  3 files indexed"), std::string::npos) << publish.out;

        // The list names the large files only, in the launch list's order; the manifest
        // names the list by its digest and size.
        const auto listed = IndexList();
        std::vector<std::string> paths;
        for (const ListedIndex& entry : listed)
            paths.push_back(entry.path);
        EXPECT_EQ(paths, (std::vector<std::string>{"stepora_Data\\level1",
                                                   "stepora_Data\\resources.assets",
                                                   "stepora_Data\\sharedassets0.assets"}));
        const std::string listText = testsupport::ReadHostFile(ReleasePath("launchindex.txt"));
        auto manifest = Manifest();
        EXPECT_EQ(manifest["launchindex"], Sha256Hex(listText));
        EXPECT_EQ(manifest["launchindexsize"], std::to_string(listText.size()));
        for (const ListedIndex& entry : listed) {
            const std::string bytes = testsupport::ReadHostFile(IndexFile(entry));
            EXPECT_EQ(bytes.size(), entry.size);
            EXPECT_EQ(Sha256Hex(bytes), entry.sha256);
        }
        ExpectCasyncExtracts(0);

        // Today's launcher reads the site as before.
        ASSERT_EQ(Update().exitCode, 0);
        ExpectInstalledAsGame();

        // After a small change casync seeded with the old file rebuilds the new one.
        const std::string old = m_root / "old";
        fs::remove_all(old);
        fs::copy(GameDir(), old, fs::copy_options::recursive);
        std::string assets =
            testsupport::ReadHostFile(GameDir() + "/stepora_Data/sharedassets0.assets");
        assets.replace(1500000, 4, "ABCD");
        WriteGameFile("stepora_Data/sharedassets0.assets", assets);
        ASSERT_EQ(Publish(args).exitCode, 0);
        ExpectCasyncExtracts(0, old);
    }
}

TEST_F(PublishChunkStoreTest, RepublishStoresOnlyTheChangedChunks) {
    WriteLargeGame();
    ASSERT_EQ(Publish().exitCode, 0);
    const auto before = StoreFiles();
    const auto listedBefore = IndexList();
    // The same game again is no new release.
    const ToolResult same = Publish();
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("nothing changed"), std::string::npos) << same.out;
    EXPECT_EQ(LiveRelease(), 1);

    // One 4-byte change in the middle of the largest file: a chunk or two are new, every
    // chunk already in the store stays the very same file, and the unchanged files keep
    // their indexes without being read again.
    std::string assets =
        testsupport::ReadHostFile(GameDir() + "/stepora_Data/sharedassets0.assets");
    assets.replace(2000000, 4, "WXYZ");
    WriteGameFile("stepora_Data/sharedassets0.assets", assets);
    const ToolResult again = Publish();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("3 files indexed (2 unchanged, their indexes kept)"),
              std::string::npos)
        << again.out;
    const auto after = StoreFiles();
    for (const auto& [name, identity] : before) {
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name), identity) << name << " was written again";
    }
    EXPECT_GE(after.size(), before.size() + 1);
    EXPECT_LE(after.size(), before.size() + 3);
    const auto listedAfter = IndexList();
    ASSERT_EQ(listedAfter.size(), listedBefore.size());
    for (std::size_t i = 0; i < listedAfter.size(); ++i)
        EXPECT_EQ(listedAfter[i].sha256 == listedBefore[i].sha256,
                  listedAfter[i].path != "stepora_Data\\sharedassets0.assets")
            << listedAfter[i].path;
    ExpectCasyncExtracts(0);

    // An index gone from the site is made again instead of being trusted.
    fs::remove(IndexFile(listedAfter[0]));
    WriteGameFile("readme.txt", "a new small file\n");
    const ToolResult third = Publish();
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_NE(third.out.find("3 files indexed (2 unchanged"), std::string::npos) << third.out;
    ExpectCasyncExtracts(0);
}

TEST_F(PublishChunkStoreTest, PruneKeepsExactlyWhatKeptReleasesUse) {
    WriteLargeGame();
    for (int n = 1; n <= 3; ++n) {
        std::string assets =
            testsupport::ReadHostFile(GameDir() + "/stepora_Data/sharedassets0.assets");
        assets.replace(100000 * n, 8, "release" + std::to_string(n));
        WriteGameFile("stepora_Data/sharedassets0.assets", assets);
        ASSERT_EQ(Publish().exitCode, 0);
    }
    // What a killed publish left in the store goes too.
    testsupport::WriteHostFile(SitePath("store/abcd/.abcd.cacnk.publish-1-1"), "part");
    const auto all = StoreFiles();

    const ToolResult dry = RunTool("varnoq-publish", {SiteDir(), "--prune", "2", "--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("prune: would remove"), std::string::npos) << dry.out;
    EXPECT_EQ(StoreFiles(), all);

    const ToolResult prune = RunTool("varnoq-publish", {SiteDir(), "--prune", "2"});
    ASSERT_EQ(prune.exitCode, 0) << prune.err;
    std::set<std::string> kept = ChunksOf(2);
    const std::set<std::string> live = ChunksOf(3);
    kept.insert(live.begin(), live.end());
    std::set<std::string> left;
    for (const auto& [name, identity] : StoreFiles())
        left.insert(name);
    EXPECT_EQ(left, kept);
    EXPECT_LT(left.size(), all.size());
    ExpectCasyncExtracts(3);
    std::set<std::string> indexes;
    for (const auto& entry : fs::directory_iterator(SitePath("index")))
        indexes.insert(entry.path().filename().string());
    std::set<std::string> listed;
    for (long long release : {2, 3})
        for (const ListedIndex& entry : IndexList(release))
            listed.insert(entry.sha256 + ".caibx");
    EXPECT_EQ(indexes, listed);

    // A kept release whose index is damaged: nothing of the store goes.
    testsupport::WriteHostFile(IndexFile(IndexList(3).back()), "<html>gone</html>");
    const auto beforeSecond = StoreFiles();
    const ToolResult second = RunTool("varnoq-publish", {SiteDir(), "--prune", "1"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(StoreFiles(), beforeSecond);
    EXPECT_NE(second.out.find("kept every chunk"), std::string::npos) << second.out;
}

} // namespace
} // namespace tooltest
