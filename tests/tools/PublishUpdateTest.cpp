// A published site, served over HTTP, brought onto a player's machine by the real
// varnoq-update: first install, single-file updates, full reinstalls.
#include "PublishFixture.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

// Publishes a game, serves the site over HTTP and lets varnoq-update install it, then judges the
// update by the installed folder and by the server's log of requested paths. The log shows which
// way the launcher took, single files or the whole package. A typical test calls
// InstallDefaultGame for a baseline, changes the game, then calls PublishAndUpdate. Both helpers
// clear the log, so the order of steps decides which requests a test sees.
class PublishUpdateTest : public PublishFixture {
protected:
    // Publishes the default game and installs it; the request log starts empty after.
    void InstallDefaultGame() {
        WriteDefaultGame();
        ToolResult publish = Publish();
        ASSERT_EQ(publish.exitCode, 0) << publish.err;
        ToolResult update = Update();
        ASSERT_EQ(update.exitCode, 0) << update.err;
        m_server.ClearRequests();
    }

    void PublishAndUpdate(const std::vector<std::string>& extraArgs = {}) {
        ToolResult publish = Publish(extraArgs);
        ASSERT_EQ(publish.exitCode, 0) << publish.err;
        // Cleared between the two runs, so that the log holds this update alone and the sets
        // compared afterwards can be exact.
        m_server.ClearRequests();
        ToolResult update = Update();
        ASSERT_EQ(update.exitCode, 0) << update.err;
    }
};

TEST_F(PublishUpdateTest, FirstPublishInstallsTheWholeGameFromThePackage) {
    WriteDefaultGame();
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err << update.out;
    ExpectInstalledAsGame();
    const auto requested = RequestedPathSet();
    EXPECT_TRUE(requested.count(Served("vornet_1.zip")));
    EXPECT_FALSE(requested.count(Served("readme.txt"))) << "the package holds every file";
}

TEST_F(PublishUpdateTest, Utf8NamesArePublishedInstalledAndMatchTheList) {
    WriteDefaultGame();
    // The bytes are spelled out, so the names are UTF-8 whatever the source file's encoding. The
    // characters after the escapes, '.' and '/', are no hex digits; one that is would be taken
    // into the escape.
    const std::string data = "stepora_Data/\xe6\x95\xb0\xe6\x8d\xae.dat"; // 数据.dat
    const std::string level = "stepora_Data/caf\xc3\xa9/niveau.bin";      // café
    WriteGameFile(data, "data v1");
    WriteGameFile(level, "level v1");
    ToolResult publish = Publish();
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    ToolResult install = Update();
    ASSERT_EQ(install.exitCode, 0) << install.err;
    ExpectInstalledAsGame();

    // The list's names match what the package wrote: nothing is fetched again.
    m_server.ClearRequests();
    ToolResult again = Update();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // Exactly one request, for the manifest: its unchanged values are enough for the launcher to
    // stop there.
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/version.txt"});

    // A changed file with such a name is fetched on its own.
    WriteGameFile(data, "data v2");
    PublishAndUpdate();
    EXPECT_EQ(RequestedPathSet(),
              (std::set<std::string>{"/version.txt", Served("launchmd5.txt"), Served(data)}));
    ExpectInstalledAsGame();
}

TEST_F(PublishUpdateTest, OnlyChangedAndAddedFilesAreFetched) {
    InstallDefaultGame();
    WriteGameFile("stepora_Data/Managed/Game.dll", "new game code");
    // The blank in the name has to be escaped in a URL, so this also tests that such a path
    // survives the way from launcher to server.
    WriteGameFile("stepora_Data/Managed/Extra Data.bin", "added");
    PublishAndUpdate();
    EXPECT_EQ(RequestedPathSet(),
              (std::set<std::string>{"/version.txt", Served("launchmd5.txt"),
                                     Served("stepora_Data/Managed/Game.dll"),
                                     Served("stepora_Data/Managed/Extra Data.bin")}));
    ExpectInstalledAsGame();
}

TEST_F(PublishUpdateTest, RepublishingAnUnchangedGameChangesNothingForPlayers) {
    InstallDefaultGame();
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    const std::string list = testsupport::ReadHostFile(ReleasePath("launchmd5.txt"));
    PublishAndUpdate();
    // The manifest's cdn line holds the release number, so an identical manifest also means that
    // no new release was made.
    EXPECT_EQ(testsupport::ReadHostFile(SitePath("version.txt")), manifest);
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("launchmd5.txt")), list);
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/version.txt"});
}

TEST_F(PublishUpdateTest, StreamingAssetsChangeRenewsThatFolderOnly) {
    InstallDefaultGame();
    const std::string before = Manifest()["mainclient"];
    // One asset goes and one changes. mainclient follows this folder, and its new value makes the
    // launcher empty StreamingAssets and fetch it anew.
    RemoveGameFile("stepora_Data/StreamingAssets/two.dat");
    WriteGameFile("stepora_Data/StreamingAssets/levels/one.dat", "level one, revised\n");
    PublishAndUpdate();
    EXPECT_NE(Manifest()["mainclient"], before);
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora_Data/StreamingAssets/two.dat"))
        << "a removed asset disappears with the emptied folder";
    ExpectInstalledAsGame();
    const auto requested = RequestedPathSet();
    EXPECT_TRUE(requested.count(Served("stepora_Data/StreamingAssets/levels/one.dat")));
    EXPECT_FALSE(requested.count(Served("stepora_Data/Managed/Game.dll")));
    EXPECT_FALSE(requested.count(Served("vornet_1.zip")));
}

TEST_F(PublishUpdateTest, ChangeOutsideStreamingAssetsKeepsMainclient) {
    InstallDefaultGame();
    const auto before = Manifest();
    WriteGameFile("readme.txt", "read me again\n");
    PublishAndUpdate();
    const auto after = Manifest();
    EXPECT_EQ(after.at("mainclient"), before.at("mainclient"));
    EXPECT_EQ(after.at("mainmini"), before.at("mainmini"));
    EXPECT_NE(after.at("launchmd5"), before.at("launchmd5"));
}

TEST_F(PublishUpdateTest, FullPublishMakesEveryLauncherInstallTheNewPackage) {
    InstallDefaultGame();
    WriteGameFile("readme.txt", "version two\n");
    // A change to one small file would otherwise cost players one file. --full raises mainmini
    // from 1 to 2, and that makes the launcher take the whole package.
    PublishAndUpdate({"--full"});
    EXPECT_EQ(Manifest()["mainmini"], "2");
    EXPECT_TRUE(RequestedPathSet().count(Served("vornet_2.zip")));
    EXPECT_TRUE(fs::exists(ReleasePath("vornet_1.zip", 1))) << "old packages are kept";
    ExpectInstalledAsGame();
}

// A republished package (unchanged entries copied from the earlier one) installs a new
// player's whole game, signed and unsigned.
TEST_F(PublishUpdateTest, RepublishedPackageInstallsANewPlayer) {
    for (const bool signing : {false, true}) {
        SCOPED_TRACE(signing ? "signed" : "unsigned");
        // Both rounds start from nothing, so each ends with release 2 and package vornet_1.zip,
        // and the checks below fit both.
        fs::remove_all(SiteDir());
        fs::remove_all(GameDir());
        WriteDefaultGame();
        std::vector<std::string> args;
        if (signing) {
            ASSERT_FALSE(UseNewReleaseKey(m_root / "release.pem").empty());
            args = {"--sign", m_root / "release.pem"};
        }
        ASSERT_EQ(Publish(args).exitCode, 0);
        WriteGameFile("stepora_Data/Managed/Game.dll", std::string(30000, 'h'));
        ToolResult publish = Publish(args);
        ASSERT_EQ(publish.exitCode, 0) << publish.err;
        // Makes sure the package under test really has copied entries; one packed wholly anew
        // would install just as well and prove nothing here.
        ASSERT_NE(publish.out.find("unchanged files copied over"), std::string::npos)
            << publish.out;
        m_server.ClearRequests();
        // A name not used before gives a machine without the game; the player of the first round
        // already has files and might not need the package.
        const std::string player = signing ? "signed-player" : "player";
        ToolResult update = UpdateAs(player);
        ASSERT_EQ(update.exitCode, 0) << update.err << update.out;
        EXPECT_TRUE(RequestedPathSet().count(Served("vornet_1.zip")));
        ExpectInstalled(player, GameSnapshot());
    }
}

// The launcher falls back to the package of the current mainmini whenever a file is
// missing, so that package must follow every incremental publish.
TEST_F(PublishUpdateTest, MissingFileIsRepairedWithTheCurrentGame) {
    InstallDefaultGame();
    WriteGameFile("stepora_Data/Managed/Game.dll", "version two of the code");
    // Published but not yet installed: the player still has the first Game.dll when readme.txt
    // goes missing. mainmini stays 1, so the package now fetched has the old name and must hold
    // the new code.
    ASSERT_EQ(Publish().exitCode, 0);
    fs::remove(InstallDir() + "/readme.txt");
    m_server.ClearRequests();
    ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    EXPECT_TRUE(RequestedPathSet().count(Served("vornet_1.zip")));
    ExpectInstalledAsGame();
}

} // namespace
} // namespace tooltest
