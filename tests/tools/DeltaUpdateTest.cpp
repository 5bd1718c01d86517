// Whole runs of varnoq-update against a site varnoq-publish made with a chunk store: a
// changed large file costs the chunks it gained (every body byte the host sent is counted
// from the files it served), a moved one costs nothing, a renamed and changed one only
// its gained chunks, a store or index that misleads falls back to the whole file once and
// installs exactly the release, and a killed run keeps the chunks it wrote. Signed and
// unsigned.
#include "PublishFixture.h"

#include "archive/casync/BlobIndex.h"
#include "archive/casync/ChunkCodec.h"
#include "tests/casync/CasyncTool.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

constexpr size_t kBigSize = 4 * 1024 * 1024;
const std::string kBig = "stepora_Data/big.bin";
const std::string kBigListed = "stepora_Data\\big.bin";

std::string Sha256Hex(const std::string& bytes) {
    return casync::ChunkIdHex(casync::ChunkDigest(bytes.data(), bytes.size()));
}

// The text with its line that starts with prefix replaced by line.
std::string ReplaceLine(const std::string& text, const std::string& prefix,
                        const std::string& line) {
    const size_t at = text.rfind(prefix, 0) == 0 ? 0 : text.find("\n" + prefix);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos)
        return text;
    const size_t start = at == 0 ? 0 : at + 1;
    return text.substr(0, start) + line + text.substr(text.find('\n', start));
}

// The content with a few bytes changed at each of four places spread over it.
std::string ChangedInPlaces(std::string content) {
    for (size_t place = 1; place <= 4; ++place)
        content.replace(place * content.size() / 5, 8, "CHANGED!");
    return content;
}

// A site published with or without a release key, and a player to install it.
class DeltaSite : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        if (Signed())
            m_publicKey = UseNewReleaseKey(m_root / "release.pem");
    }
    bool Signed() const { return m_signed; }

    ToolResult PublishRelease() {
        return Signed() ? Publish({"--sign", m_root / "release.pem"}) : Publish();
    }

    // The default game with a large file, published and installed; the request log empty.
    void InstallFirstRelease(const std::string& bigPath = kBig) {
        WriteDefaultGame();
        WriteGameFile(bigPath, IncompressibleContent(kBigSize, 7));
        const ToolResult published = PublishRelease();
        ASSERT_EQ(published.exitCode, 0) << published.err;
        const ToolResult update = Update();
        ASSERT_EQ(update.exitCode, 0) << update.err;
        ExpectInstalledAsGame();
        m_server.ClearRequests();
        TakeLog();
    }

    // The chunk store's paths as the host serves them ("/store/xxxx/<id>.cacnk").
    std::set<std::string> StoreChunks() const {
        std::set<std::string> chunks;
        if (!fs::exists(SitePath("store")))
            return chunks;
        for (const auto& entry : fs::recursive_directory_iterator(SitePath("store")))
            if (entry.is_regular_file())
                chunks.insert("/" + fs::relative(entry.path(), SiteDir()).string());
        return chunks;
    }

    // The live release's index of a listed file, read from the site.
    casync::BlobIndex IndexOf(const std::string& listed) const {
        const std::string list = testsupport::ReadHostFile(ReleasePath("launchindex.txt"));
        const size_t at = list.find(listed + ":");
        EXPECT_NE(at, std::string::npos) << list;
        if (at == std::string::npos)
            return {};
        const std::string sha = list.substr(at + listed.size() + 1, 64);
        const casync::BlobIndexRead read =
            casync::ReadBlobIndex(testsupport::ReadHostFile(SitePath("index/" + sha + ".caibx")));
        EXPECT_TRUE(read.ok) << read.error;
        return read.index;
    }

    // The store paths of the chunks index names that were not in the store before, in
    // the order of the file.
    std::vector<std::string> NewChunks(const casync::BlobIndex& index,
                                       const std::set<std::string>& before) const {
        std::vector<std::string> chunks;
        std::set<std::string> seen;
        for (const casync::IndexChunk& chunk : index.chunks) {
            const std::string path = "/store/" + casync::ChunkStorePath(chunk.id);
            if (!before.count(path) && seen.insert(path).second)
                chunks.push_back(path);
        }
        return chunks;
    }

    // Every body byte the host sent for requests whose path starts with prefix: the
    // served files are whole answers of their size.
    uint64_t BytesServed(const std::string& prefix = "/") const {
        uint64_t bytes = 0;
        for (const std::string& path : RequestedPaths()) {
            const std::string local = SiteDir() + path;
            if (path.rfind(prefix, 0) == 0 && fs::is_regular_file(local))
                bytes += fs::file_size(local);
        }
        return bytes;
    }

    void ServeSite(const std::string& folder) {
        fs::remove_all(SiteDir());
        fs::copy(folder, SiteDir(), fs::copy_options::recursive);
    }

    size_t Requests(const std::string& path) const { return m_server.RequestCount(path); }

    // The big file's index as an operator lists one by hand in an unsigned site: stored
    // under its digest, named alone by the release's launchindex.txt, which the manifest
    // names.
    void ListIndexByHand(const std::string& index) {
        const std::string sha = Sha256Hex(index);
        testsupport::WriteHostFile(SitePath("index/" + sha + ".caibx"), index);
        const std::string list = kBigListed + ":" + sha + ":" + std::to_string(index.size()) + "\n";
        testsupport::WriteHostFile(ReleasePath("launchindex.txt"), list);
        std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
        manifest = ReplaceLine(manifest, "launchindex:", "launchindex:" + Sha256Hex(list));
        manifest = ReplaceLine(
            manifest, "launchindexsize:", "launchindexsize:" + std::to_string(list.size()));
        testsupport::WriteHostFile(SitePath("version.txt"), manifest);
    }

    // What the runs of a machine logged (its temporary folder's log files), and the
    // same folder emptied of them, for the next run's log alone.
    static std::string TakeLog(const std::string& tmp) {
        std::string log;
        for (const auto& entry : fs::directory_iterator(tmp))
            if (entry.path().filename().string().rfind("tovr_log_", 0) == 0) {
                log += testsupport::ReadHostFile(entry.path().string());
                fs::remove(entry.path());
            }
        return log;
    }
    std::string TakeLog() const { return TakeLog(m_root / "tmp"); }

    bool m_signed = false;
    std::string m_publicKey;
};

class DeltaUpdateTest : public DeltaSite, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        m_signed = GetParam();
        DeltaSite::SetUp();
    }
};

TEST_P(DeltaUpdateTest, AChangedFileCostsTheChunksItGained) {
    InstallFirstRelease();
    const std::set<std::string> before = StoreChunks();
    WriteGameFile(kBig, ChangedInPlaces(IncompressibleContent(kBigSize, 7)));
    WriteGameFile("readme.txt", "read me, release two\n");
    ASSERT_EQ(PublishRelease().exitCode, 0);
    const casync::BlobIndex index = IndexOf(kBigListed);
    const std::vector<std::string> gained = NewChunks(index, before);
    ASSERT_FALSE(gained.empty());
    uint64_t gainedBytes = 0;
    for (const std::string& chunk : gained)
        gainedBytes += fs::file_size(SiteDir() + chunk);
    // The gained chunks' bytes as they are in the file: what the progress counts.
    uint64_t toFetch = 0;
    std::set<std::string> counted;
    for (size_t i = 0; i < index.chunks.size(); ++i) {
        const std::string path = "/store/" + casync::ChunkStorePath(index.chunks[i].id);
        if (!before.count(path) && counted.insert(path).second)
            toFetch += index.ChunkSize(i);
    }

    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(Requests(Served(kBig)), 0u) << update.err;
    // Each chunk the file gained was fetched once, and no other chunk.
    for (const std::string& chunk : gained)
        EXPECT_EQ(Requests(chunk), 1u) << chunk;
    EXPECT_EQ(BytesServed("/store/"), gainedBytes);
    // The chunks came on connections of their own beside the run's.
    EXPECT_GE(m_server.Connections(), std::min<size_t>(gained.size(), 3) + 1);
    // Everything the host sent for the run (lists, index, the small file) is a small part
    // of the changed file.
    EXPECT_LT(gainedBytes, kBigSize / 4);
    EXPECT_LT(BytesServed() - BytesServed("/store/"), 64u * 1024);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("from chunks"), std::string::npos) << log;
    // The progress counted the chunks to fetch, not the file's size.
    EXPECT_NE(update.err.find("big.bin: " + std::to_string(toFetch) + " bytes\n"),
              std::string::npos)
        << update.err;
    for (const auto& entry : fs::recursive_directory_iterator(InstallDir()))
        EXPECT_EQ(entry.path().string().find(".varnoq-part"), std::string::npos) << entry.path();
}

TEST_P(DeltaUpdateTest, AFileMovedToAnotherFolderCostsNothing) {
    InstallFirstRelease("stepora_Data/old place/big.bin");
    const std::string content = IncompressibleContent(kBigSize, 7);
    RemoveGameFile("stepora_Data/old place/big.bin");
    WriteGameFile("stepora_Data/new place/moved.bin", content);
    ASSERT_EQ(PublishRelease().exitCode, 0);

    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora_Data/old place/big.bin"));
    EXPECT_EQ(Requests(Served("stepora_Data/new place/moved.bin")), 0u) << update.err;
    EXPECT_EQ(BytesServed("/store/"), 0u);
    EXPECT_LT(BytesServed(), 64u * 1024) << TakeLog();
}

// A file renamed and changed in the same release: the file the release dropped is the
// seed, and only the chunks the new one gained are fetched.
TEST_P(DeltaUpdateTest, ARenamedAndChangedFileCostsOnlyTheChunksItGained) {
    InstallFirstRelease();
    const std::set<std::string> before = StoreChunks();
    RemoveGameFile(kBig);
    WriteGameFile("stepora_Data/renamed.bin", ChangedInPlaces(IncompressibleContent(kBigSize, 7)));
    ASSERT_EQ(PublishRelease().exitCode, 0);
    const std::vector<std::string> gained = NewChunks(IndexOf("stepora_Data\\renamed.bin"), before);
    ASSERT_FALSE(gained.empty());
    uint64_t gainedBytes = 0;
    for (const std::string& chunk : gained)
        gainedBytes += fs::file_size(SiteDir() + chunk);

    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_FALSE(fs::exists(InstallDir() + "/" + kBig));
    EXPECT_EQ(Requests(Served("stepora_Data/renamed.bin")), 0u) << TakeLog();
    EXPECT_EQ(BytesServed("/store/"), gainedBytes);
    EXPECT_LT(gainedBytes, kBigSize / 4);
}

// A store that misleads: the file comes whole instead, once, the log says why, and the
// installation ends exactly as published; without the whole file either, the run fails
// and the old file stays. Each case on a player of its own, from release 1 to release 2.
TEST_P(DeltaUpdateTest, AStoreThatMisleadsFallsBackToTheWholeFileOnce) {
    struct Case {
        const char* name;
        // Given the chunks the changed file gained, spoils the site.
        std::function<void(const std::vector<std::string>&)> spoil;
        const char* logged;
        bool wholeFileGone = false;
        const char* fellBack = "fetching the whole file instead";
    };
    const auto damage = [this](const std::vector<std::string>& gained) {
        std::string bytes = testsupport::ReadHostFile(SiteDir() + gained.front());
        bytes[bytes.size() / 2] ^= 0x55;
        testsupport::WriteHostFile(SiteDir() + gained.front(), bytes);
    };
    const std::vector<Case> cases = {
        {"damaged chunk", damage, "do not have the digest it is named by"},
        {"missing chunk",
         [this](const std::vector<std::string>& gained) { fs::remove(SiteDir() + gained.back()); },
         "status 404"},
        {"chunk store answering with a web page",
         [this](const std::vector<std::string>& gained) { AnswerWithLoginPage(gained.front()); },
         "not a zstd-compressed chunk"},
        {"chunk of other bytes under a chunk's name",
         [this](const std::vector<std::string>& gained) {
             fs::copy_file(SiteDir() + gained.front(), SiteDir() + gained.back(),
                           fs::copy_options::overwrite_existing);
         },
         "from the store:"},
        {"index list answering with a web page",
         [this](const std::vector<std::string>&) {
             AnswerWithLoginPage(Served("launchindex.txt"));
         },
         "the list of chunk indexes (launchindex.txt): it", false,
         "changed files are fetched whole"},
        {"missing index",
         [this](const std::vector<std::string>&) { fs::remove_all(SitePath("index")); },
         "could not be fetched: the host answered status 404"},
        {"damaged chunk and no whole file", damage, "do not have the digest it is named by", true},
    };
    WriteDefaultGame();
    const std::string oldContent = IncompressibleContent(kBigSize, 7);
    WriteGameFile(kBig, oldContent);
    ASSERT_EQ(PublishRelease().exitCode, 0);
    const std::string firstSite = m_root / "site-release-1";
    fs::copy(SiteDir(), firstSite, fs::copy_options::recursive);
    const std::set<std::string> before = StoreChunks();
    WriteGameFile(kBig, ChangedInPlaces(oldContent));
    ASSERT_EQ(PublishRelease().exitCode, 0);
    const std::string secondSite = m_root / "site-release-2";
    fs::copy(SiteDir(), secondSite, fs::copy_options::recursive);
    const std::vector<std::string> gained = NewChunks(IndexOf(kBigListed), before);
    ASSERT_GE(gained.size(), 2u);
    const auto game = GameSnapshot();

    int player = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "player" + std::to_string(++player);
        ServeSite(firstSite);
        ASSERT_EQ(UpdateAs(name).exitCode, 0);
        ServeSite(secondSite);
        c.spoil(gained);
        if (c.wholeFileGone)
            fs::remove(ReleasePath(kBig));
        m_server.ClearRequests();

        const ToolResult update = UpdateAs(name);
        const std::string installed = InstallDirOf(name) + "/" + kBig;
        EXPECT_EQ(Requests(Served(kBig)), 1u) << update.err;
        const std::string log = TakeLog(m_root / ("players/" + name + "/tmp"));
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find(c.fellBack), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(installed + ".varnoq-part"));
        if (c.wholeFileGone) {
            EXPECT_EQ(update.exitCode, 1) << update.err;
            EXPECT_EQ(testsupport::ReadHostFile(installed), oldContent);
        } else {
            EXPECT_EQ(update.exitCode, 0) << update.err;
            ExpectInstalled(name, game);
        }
        m_server.ClearRoute(gained.front());
        m_server.ClearRoute(Served("launchindex.txt"));
    }
}

// An index an operator listed by hand whose chunk sizes do not add up to the file: the
// chunks do not match their sizes and digests, and the whole file comes.
TEST_F(DeltaSite, AnIndexThatLiesAboutSizesFallsBackToTheWholeFile) {
    InstallFirstRelease();
    WriteGameFile(kBig, ChangedInPlaces(IncompressibleContent(kBigSize, 7)));
    ASSERT_EQ(PublishRelease().exitCode, 0);
    casync::BlobIndex index = IndexOf(kBigListed);
    ASSERT_GE(index.chunks.size(), 3u);
    // Every chunk after the first one ends a thousand bytes late.
    for (size_t i = 1; i < index.chunks.size(); ++i)
        index.chunks[i].end += 1000;
    ListIndexByHand(casync::WriteBlobIndex(index));

    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(Requests(Served(kBig)), 1u) << update.err;
    const std::string log = TakeLog();
    EXPECT_NE(log.find("the index gives it"), std::string::npos) << log;
    EXPECT_NE(log.find("fetching the whole file instead"), std::string::npos) << log;
}

// A store and index that casync itself made, listed by hand: the launcher takes its
// chunks like the publisher's.
TEST_F(DeltaSite, AStoreThatCasyncMadeAndAnOperatorListedServesTheChunks) {
    InstallFirstRelease();
    WriteGameFile(kBig, ChangedInPlaces(IncompressibleContent(kBigSize, 7)));
    ASSERT_EQ(PublishRelease().exitCode, 0);
    fs::remove_all(SitePath("store"));
    fs::remove_all(SitePath("index"));
    const std::string made = m_root / "made.caibx";
    const std::string index = testsupport::CasyncMake(SitePath("store"), made, ReleasePath(kBig));
    ASSERT_FALSE(index.empty());
    ListIndexByHand(index);

    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(Requests(Served(kBig)), 0u) << TakeLog();
    EXPECT_GT(BytesServed("/store/"), 0u);
    EXPECT_LT(BytesServed("/store/"), kBigSize / 4);
}

// A run killed while it fetched chunks: the next one keeps the chunks already in the part
// and fetches only the rest.
TEST_P(DeltaUpdateTest, AKilledRunResumesWithoutFetchingTheChunksItWrote) {
    InstallFirstRelease();
    const std::set<std::string> before = StoreChunks();
    WriteGameFile(kBig, ChangedInPlaces(IncompressibleContent(kBigSize, 7)));
    ASSERT_EQ(PublishRelease().exitCode, 0);
    const casync::BlobIndex index = IndexOf(kBigListed);
    const std::vector<std::string> gained = NewChunks(index, before);
    ASSERT_GE(gained.size(), 3u);
    // Where the last chunk the file gained begins: the run has written everything before
    // it once its part is that long.
    uint64_t delayedStart = 0;
    for (size_t i = 0; i < index.chunks.size(); ++i)
        if ("/store/" + casync::ChunkStorePath(index.chunks[i].id) == gained.back()) {
            delayedStart = index.ChunkStart(i);
            break;
        }
    const std::string part = InstallDir() + "/" + kBig + ".varnoq-part";
    const auto partLength = [&part] {
        std::error_code error;
        const uint64_t size = fs::file_size(part, error);
        return error ? 0 : size;
    };
    // The last chunk the file gained keeps the run waiting, and the run is killed there.
    testsupport::HttpRoute slow;
    slow.delayMs = 3000;
    m_server.SetRoute(gained.back(), slow);
    {
        RunningTool run("varnoq-update", {"--config", m_root / "launcher/config_plok.ini"},
                        MachineEnvironment());
        ASSERT_TRUE(run.Started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((Requests(gained.back()) == 0 || partLength() < delayedStart) && !run.Ended() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(Requests(gained.back()), 1u);
        run.Kill();
        run.Wait();
    }
    m_server.ClearRoute(gained.back());
    EXPECT_GE(partLength(), delayedStart);
    for (const std::string& chunk : gained)
        EXPECT_EQ(Requests(chunk), 1u) << chunk;
    m_server.ClearRequests();

    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(Requests(Served(kBig)), 0u) << update.err;
    for (size_t i = 0; i + 1 < gained.size(); ++i)
        EXPECT_EQ(Requests(gained[i]), 0u) << gained[i];
    EXPECT_EQ(Requests(gained.back()), 1u);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("already in its part"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(SignedAndUnsigned, DeltaUpdateTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Signed") : std::string("Unsigned");
                         });

} // namespace
} // namespace tooltest
