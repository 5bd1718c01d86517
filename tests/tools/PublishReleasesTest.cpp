// Releases over time: earlier releases stay for launchers in the middle of an update
// until --prune removes them, --rollback publishes an earlier release again under a new
// number, and a site published before release folders moves into them without a
// launcher noticing.
#include "PublishFixture.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

class PublishReleasesTest : public PublishFixture {
protected:
    // Releases 1 to count, readme.txt naming its release; answers each one's game.
    std::vector<std::map<std::string, std::string>> PublishReleases(int count) {
        std::vector<std::map<std::string, std::string>> releases;
        WriteDefaultGame();
        for (int n = 1; n <= count; ++n) {
            WriteGameFile("readme.txt", "release " + std::to_string(n) + "\n");
            const ToolResult publish = Publish();
            EXPECT_EQ(publish.exitCode, 0) << publish.err;
            releases.push_back(GameSnapshot());
        }
        return releases;
    }

    std::set<long long> ReleaseFolders() const {
        std::set<long long> numbers;
        for (const auto& entry : fs::directory_iterator(SiteDir() + "/varnoq-releases"))
            numbers.insert(std::stoll(entry.path().filename().string()));
        return numbers;
    }
};

TEST_F(PublishReleasesTest, EarlierReleasesStayUntilPruned) {
    const auto releases = PublishReleases(4);
    EXPECT_EQ(ReleaseFolders(), (std::set<long long>{1, 2, 3, 4}));
    // A launcher that read release 2's manifest still finds all of release 2.
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("readme.txt", 2)), "release 2\n");
    EXPECT_TRUE(fs::exists(ReleasePath("vornet_1.zip", 2)));

    const ToolResult dry = RunTool("varnoq-publish", {SiteDir(), "--prune", "2", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("would remove releases 1, 2; kept releases 3, 4"), std::string::npos)
        << dry.out;
    EXPECT_EQ(ReleaseFolders(), (std::set<long long>{1, 2, 3, 4}));

    const ToolResult prune = RunTool("varnoq-publish", {SiteDir(), "--prune", "2"});
    EXPECT_EQ(prune.exitCode, 0) << prune.err;
    EXPECT_NE(prune.out.find("removed releases 1, 2; kept releases 3, 4"), std::string::npos)
        << prune.out;
    EXPECT_EQ(ReleaseFolders(), (std::set<long long>{3, 4}));
    ASSERT_EQ(UpdateAs("player").exitCode, 0);
    ExpectInstalled("player", releases[3]);

    // With a publish: the new release counts among those kept.
    WriteGameFile("readme.txt", "release 5\n");
    const ToolResult publish = Publish({"--prune", "1"});
    EXPECT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(ReleaseFolders(), (std::set<long long>{5}));
    ASSERT_EQ(UpdateAs("player").exitCode, 0);
    ExpectInstalled("player", GameSnapshot());
}

TEST_F(PublishReleasesTest, RollbackPublishesAnEarlierReleaseUnderANewNumber) {
    const std::string key = m_root / "release.pem";
    UseNewReleaseKey(key);
    WriteDefaultGame();
    const auto one = GameSnapshot();
    const std::vector<std::string> signAndMirror{"--sign", key, "--cdn-mirror",
                                                 "http://mirror.example/site/"};
    ASSERT_EQ(Publish(signAndMirror).exitCode, 0);
    WriteGameFile("readme.txt", "release 2\n");
    WriteGameFile("stepora_Data/Managed/New.dll", "new in 2");
    ASSERT_EQ(Publish(signAndMirror).exitCode, 0);
    ASSERT_EQ(UpdateAs("player").exitCode, 0);
    ExpectInstalled("player", GameSnapshot());

    const ToolResult rollback =
        RunTool("varnoq-publish", {SiteDir(), "--rollback", "1", "--sign", key});
    ASSERT_EQ(rollback.exitCode, 0) << rollback.err;
    EXPECT_NE(rollback.out.find("published release 3 with the content of release 1"),
              std::string::npos)
        << rollback.out;
    EXPECT_NE(rollback.out.find("removed stepora_Data\\Managed\\New.dll"), std::string::npos)
        << rollback.out;
    EXPECT_EQ(LiveRelease(), 3);
    EXPECT_EQ(Manifest()["cdn"], m_server.Url() + "varnoq-releases/3/") << "the live site's";
    EXPECT_EQ(Manifest()["cdnmirrors"], "http://mirror.example/site/varnoq-releases/3/");
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("launchmd5.txt")),
              testsupport::ReadHostFile(ReleasePath("launchmd5.txt", 1)));
    const ToolResult update = UpdateAs("player");
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalled("player", one);
    ASSERT_EQ(UpdateAs("new").exitCode, 0);
    ExpectInstalled("new", one);

    // Unsigned over the signed site is refused here too; a release that is not in the
    // site, or whose files changed, cannot be published again.
    const ToolResult unsignedRollback = RunTool("varnoq-publish", {SiteDir(), "--rollback", "2"});
    EXPECT_EQ(unsignedRollback.exitCode, 2);
    EXPECT_NE(unsignedRollback.err.find("is signed, and this publish is not"), std::string::npos);
    const ToolResult missing =
        RunTool("varnoq-publish", {SiteDir(), "--rollback", "9", "--sign", key});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("release 9 is not in the site"), std::string::npos) << missing.err;
    fs::remove(ReleasePath("readme.txt", 2));
    testsupport::WriteHostFile(ReleasePath("readme.txt", 2), "damaged\n");
    const ToolResult damaged =
        RunTool("varnoq-publish", {SiteDir(), "--rollback", "2", "--sign", key});
    EXPECT_EQ(damaged.exitCode, 2);
    EXPECT_NE(damaged.err.find("readme.txt no longer has the bytes its list names"),
              std::string::npos)
        << damaged.err;
    EXPECT_EQ(LiveRelease(), 3);
}

// A site published before release folders (everything at its top, cdn the site's
// base): the next publish moves it into a release folder; launchers installed from
// the old layout update as usual, and pruning removes the old layout's files.
TEST_F(PublishReleasesTest, SiteFromBeforeReleaseFoldersMovesIntoThem) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    for (const auto& entry : fs::directory_iterator(ReleasePath("")))
        fs::rename(entry.path(), SitePath(entry.path().filename().string()));
    fs::remove_all(SitePath("varnoq-releases"));
    std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    manifest = manifest.substr(0, manifest.find("cdn:")) + "cdn:" + m_server.Url() + "\n";
    testsupport::WriteHostFile(SitePath("version.txt"), manifest);
    ASSERT_EQ(UpdateAs("player").exitCode, 0);
    ExpectInstalled("player", GameSnapshot());

    WriteGameFile("readme.txt", "in a release folder\n");
    const ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_EQ(LiveRelease(), 1);
    EXPECT_NE(publish.out.find("1 changed, 0 removed, 5 unchanged"), std::string::npos)
        << publish.out;
    EXPECT_TRUE(fs::exists(SitePath("readme.txt"))) << "kept for launchers mid-update";
    ASSERT_EQ(UpdateAs("player").exitCode, 0);
    ExpectInstalled("player", GameSnapshot());

    const ToolResult prune = RunTool("varnoq-publish", {SiteDir(), "--prune", "1"});
    EXPECT_EQ(prune.exitCode, 0) << prune.err;
    EXPECT_NE(prune.out.find("files of the site's top"), std::string::npos) << prune.out;
    for (const char* gone : {"readme.txt", "launchmd5.txt", "vornet_1.zip", "stepora_Data"})
        EXPECT_FALSE(fs::exists(SitePath(gone))) << gone;
    EXPECT_TRUE(fs::exists(SitePath("version.txt")));
    ASSERT_EQ(UpdateAs("new").exitCode, 0);
    ExpectInstalled("new", GameSnapshot());
}

} // namespace
} // namespace tooltest
