// What a run cleans: the streamed data on a new client version (before it fetches), the
// game's data and executable on a full reinstall (once the package is in).
#include "UpdateRunFixture.h"

#include <filesystem>

using namespace updatetest;

namespace {

// The tests install a small release, add files it does not list, change either what is published
// or what is installed, and then run one update. They judge the run by what is left in the install
// folder and by the requests the server recorded. The extra files have to be written after
// InstallFromScratch and before RunUpdate, or the cleaning under test would not meet them.
GameRelease ReleaseOne() {
    return SmallGame(1);
}

class WorkflowCleaningTest : public UpdateRunFixture {
public:
    // One file lies in a subfolder, so emptying and keeping are both checked below the top level.
    void PlaceStreamingAssets() {
        WriteInstalled("stepora_Data/StreamingAssets/bundle.dat", "bundle");
        WriteInstalled("stepora_Data/StreamingAssets/sub/deep.bin", "deep");
    }
};

TEST_F(WorkflowCleaningTest, NewClientVersionEmptiesStreamingAssetsButKeepsTheFolder) {
    InstallFromScratch(ReleaseOne());
    PlaceStreamingAssets();
    WriteInstalled("stepora_Data/cache.bin", "not listed");
    GameRelease next = ReleaseOne();
    // Only this field differs from the installed release, so the run has a reason to clean but
    // none to fetch a list or a package.
    next.mainclient = "2";
    Publish(next);

    RunUpdate();

    EXPECT_TRUE(std::filesystem::is_directory(InstallHost("stepora_Data/StreamingAssets")));
    EXPECT_TRUE(std::filesystem::is_empty(InstallHost("stepora_Data/StreamingAssets")));
    // Nothing else is touched and nothing is fetched: the list did not change.
    EXPECT_EQ(InstalledFile("stepora_Data/cache.bin"), "not listed");
    EXPECT_EQ(RequestPaths(), std::vector<std::string>{"/version.txt"});
    EXPECT_TRUE(InstallComplete());
}

TEST_F(WorkflowCleaningTest, FullReinstallKeepsStreamingAssetsAndManifestNamesOnly) {
    InstallFromScratch(ReleaseOne());
    PlaceStreamingAssets();
    WriteInstalled("stepora_Data/cache.bin", "not listed");
    WriteInstalled("stepora_Data/Logs/old.log", "log");
    // This name and Saved/version.txt both contain the manifest's name without being the manifest;
    // the checks below expect both to outlive the cleaning.
    WriteInstalled("stepora_Data/version.txt.bak", "named like the manifest");
    WriteInstalled("stepora_Data/Saved/version.txt", "path holds the manifest's name");
    WriteInstalled("clientmd5.txt", "client list");
    WriteInstalled("saves/slot1", "outside the game data");
    // The next package has no executable any more.
    GameRelease next = ReleaseOne();
    // Without this line the new archive would bring the executable back, and its removal could not
    // be seen afterwards.
    next.files.erase("stepora.exe");
    next.files["stepora_Data\\level0"] = "level v2";
    next.mainmini = "2";
    next.launchmd5 = "2";
    Publish(next);

    RunUpdate();

    EXPECT_EQ(ResRequests("vornet_2.zip"), 1u);
    EXPECT_EQ(InstalledFile("stepora_Data/StreamingAssets/bundle.dat"), "bundle");
    EXPECT_EQ(InstalledFile("stepora_Data/StreamingAssets/sub/deep.bin"), "deep");
    EXPECT_EQ(InstalledFile("stepora_Data/version.txt.bak"), "named like the manifest");
    EXPECT_EQ(InstalledFile("stepora_Data/Saved/version.txt"), "path holds the manifest's name");
    EXPECT_FALSE(Installed("stepora_Data/cache.bin"));
    // The folder itself has to go, not just the log in it.
    EXPECT_FALSE(Installed("stepora_Data/Logs"));
    EXPECT_FALSE(Installed("stepora.exe"));
    EXPECT_FALSE(Installed("clientmd5.txt"));
    EXPECT_EQ(InstalledFile("saves/slot1"), "outside the game data");
    EXPECT_EQ(InstalledFile("launchmd5.txt"), ListText(next.files));
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    EXPECT_TRUE(InstallComplete());
}

TEST_F(WorkflowCleaningTest, MissingListedFileForcesReinstallWithTheSameCleaning) {
    InstallFromScratch(ReleaseOne());
    PlaceStreamingAssets();
    WriteInstalled("stepora_Data/cache.bin", "not listed");
    // Nothing new is published here; the gap in the listed files is what makes the run reinstall.
    std::filesystem::remove(InstallHost("stepora_Data/Managed/Game.dll"));
    // An installation from before the package record: the package is fetched again.
    std::filesystem::remove(InstallHost("launcher_package.txt"));

    RunUpdate();

    EXPECT_EQ(ResRequests("vornet_1.zip"), 1u);
    EXPECT_EQ(InstalledFile("stepora_Data/StreamingAssets/bundle.dat"), "bundle");
    EXPECT_FALSE(Installed("stepora_Data/cache.bin"));
    EXPECT_TRUE(InstallComplete());
}

// The reinstall's cleaning runs once the package is in, and leaves what it left when it ran
// first: a file the package holds and the list does not name stays.
TEST_F(WorkflowCleaningTest, FullReinstallKeepsWhatThePackageHoldsBeyondTheList) {
    InstallFromScratch(ReleaseOne());
    GameRelease next = ReleaseOne();
    next.mainmini = "2";
    next.files["stepora_Data\\Managed\\build.txt"] = "in the package only";
    Publish(next);
    // The list names the game without it.
    PublishLaunchListBytes(ListText(ReleaseOne().files));
    WriteInstalled("stepora_Data/cache.bin", "not listed");

    RunUpdate();

    EXPECT_EQ(InstalledFile("stepora_Data/Managed/build.txt"), "in the package only");
    EXPECT_FALSE(Installed("stepora_Data/cache.bin"));
    EXPECT_TRUE(InstallComplete());
}

} // namespace
