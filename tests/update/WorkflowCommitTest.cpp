// The commit order of a run: game files, then the launch list, then the manifest, then
// WM_UPDATE_FINISHED; and what a run leaves when transfers fail.
#include "UpdateRunFixture.h"

#include "sys/WindowMessages.h"
#include "update/lists/InstallCheck.h"

#include <filesystem>

using namespace updatetest;
using testsupport::ReadHostFile;

namespace {

// The tests install release one, publish release two or break a route on the server, run the
// update and compare the installed files with the served ones. RunRecord keeps the posted
// messages, the failure boxes and, for each message, the launch list and manifest installed when
// it was posted, which makes the commit order visible. Where a failure is followed by a second
// run, the route is restored first and nothing is published again, so that run has to find the
// remaining work from what is installed.
GameRelease ReleaseOne() {
    return SmallGame(2);
}

// Two listed files change and Engine.dll stays out, which the test with the altered file relies
// on. The package number stays as it was, so the tests expect single downloads.
GameRelease ReleaseTwo() {
    return NextVersion(ReleaseOne(), {"stepora_Data\\Managed\\Game.dll", "stepora_Data\\level0"});
}

class WorkflowCommitTest : public UpdateRunFixture {
public:
    // Reads the published copy at the time of the call, so it gives the new release only after
    // Publish.
    std::string ServedManifest() { return ReadHostFile(m_root / "host/version.txt"); }
    std::string ServedList() { return ReadHostFile(ResourceHost("launchmd5.txt")); }
};

TEST_F(WorkflowCommitTest, FinishedIsPostedOnceAfterTheListAndTheManifest) {
    InstallFromScratch(ReleaseOne());
    const std::string oldManifest = InstalledFile("version.txt");
    Publish(ReleaseTwo());

    const RunRecord record = RunUpdate();

    ASSERT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    // A count of one together with the last position means that nothing is posted after the
    // finish.
    EXPECT_EQ(record.messages.back().message, WM_UPDATE_FINISHED);
    EXPECT_EQ(record.messages.back().wParam, 1u); // succeeded
    EXPECT_EQ(record.messages.back().lParam, 0);
    EXPECT_GE(record.Count(WM_UPDATE_PROGRESS), 2u);
    // Snapshots and messages pair up by index; with equal sizes, the last snapshot belongs to the
    // finish message.
    ASSERT_EQ(record.atPost.size(), record.messages.size());
    // At the moment of posting: the new list and the new manifest are installed.
    EXPECT_EQ(record.atPost.back().launchList, ServedList());
    // Guards the next check: if both releases had the same manifest, it would pass without any
    // commit.
    EXPECT_NE(record.atPost.back().manifest, oldManifest);
    EXPECT_EQ(record.atPost.back().manifest, ServedManifest());
    // Afterwards both are the published ones, byte for byte.
    EXPECT_EQ(InstalledFile("launchmd5.txt"), ServedList());
    EXPECT_EQ(InstalledFile("version.txt"), ServedManifest());
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    EXPECT_TRUE(InstallComplete());
}

TEST_F(WorkflowCommitTest, EveryQueuedDownloadFailingStillFinishesOnceAndNextRunRepairs) {
    InstallFromScratch(ReleaseOne());
    const std::string oldManifest = InstalledFile("version.txt");
    Publish(ReleaseTwo());
    // Both changed files fail, each with another status, so neither queued file arrives.
    m_server.SetStatus("/res/stepora_Data/Managed/Game.dll", 404);
    m_server.SetStatus("/res/stepora_Data/level0", 500);

    const RunRecord failed = RunUpdate();

    ASSERT_EQ(failed.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(failed.messages.back().wParam, 0u);
    EXPECT_EQ(failed.atPost.back().manifest, oldManifest);
    EXPECT_EQ(failed.boxes.size(), 2u); // one failure box per transfer
    // Failed files keep their installed copies, not partial content.
    EXPECT_EQ(InstalledFile("stepora_Data/Managed/Game.dll"), "dll v1");
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v1");
    // A failed run keeps the old manifest: the next start sees the change again.
    EXPECT_EQ(InstalledFile("version.txt"), oldManifest);

    m_server.ClearRoute("/res/stepora_Data/Managed/Game.dll");
    m_server.ClearRoute("/res/stepora_Data/level0");
    // The counts below must cover the second run alone; the first one already asked for the same
    // paths.
    m_server.ClearRequests();
    const RunRecord repaired = RunUpdate();
    // The repair goes file by file and does not fall back to the whole package.
    EXPECT_EQ(ResRequests("vornet_1.zip"), 0u);
    EXPECT_EQ(ResRequests("stepora_Data/Managed/Game.dll"), 1u);
    EXPECT_EQ(ResRequests("stepora_Data/level0"), 1u);
    EXPECT_EQ(repaired.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(repaired.messages.back().wParam, 1u);
    EXPECT_TRUE(InstallComplete());
}

TEST_F(WorkflowCommitTest, FailedPackageOnFirstInstallFinishesAndNextRunInstalls) {
    Publish(ReleaseOne());
    m_server.SetStatus("/res/vornet_1.zip", 503);

    const RunRecord failed = RunUpdate();

    EXPECT_EQ(failed.Count(WM_UPDATE_FINISHED), 1u);
    // No manifest was installed before, so a failed first run must not show one at the finish
    // either.
    EXPECT_EQ(failed.atPost.back().manifest, "");
    EXPECT_FALSE(Installed("vornet_1.zip"));
    EXPECT_FALSE(Installed("stepora.exe"));
    EXPECT_FALSE(InstallComplete());

    m_server.ClearRoute("/res/vornet_1.zip");
    RunUpdate();
    EXPECT_TRUE(InstallComplete());
}

// Not reachable at all, or answering with an error: the same for the engine.
class UnreachableManifestTest : public UpdateRunFixture,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(UnreachableManifestTest, LeavesACompleteInstallUntouched) {
    InstallFromScratch(ReleaseOne());
    // Maps path to content, so an added, removed or changed file makes the two maps differ.
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(InstallHost()))
        if (entry.is_regular_file())
            before[entry.path().string()] = ReadHostFile(entry.path().string());
    const bool serverDown = GetParam();
    if (serverDown)
        m_server.Stop();
    else
        m_server.SetStatus("/version.txt", 404);

    const RunRecord record = RunUpdate();

    EXPECT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(record.boxes.size(), 1u); // the manifest's transfer failure
    // A stopped server receives no request, so there is a path to compare only in the 404 case.
    if (!serverDown) {
        EXPECT_EQ(RequestPaths(), std::vector<std::string>{"/version.txt"});
    }
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(InstallHost()))
        if (entry.is_regular_file())
            after[entry.path().string()] = ReadHostFile(entry.path().string());
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Manifest, UnreachableManifestTest, ::testing::Bool(),
                         [](const auto& info) {
                             // The returned text becomes the end of the test name, where
                             // googletest does not accept spaces or dashes.
                             return std::string(info.param ? "ServerDown" : "NotFound");
                         });

TEST_F(WorkflowCommitTest, ManifestStaysWhenTheNewLaunchListCannotBeFetched) {
    InstallFromScratch(ReleaseOne());
    const std::string oldManifest = InstalledFile("version.txt");
    const std::string oldList = InstalledFile("launchmd5.txt");
    Publish(ReleaseTwo());
    // The files of release two stay reachable; just the list that names them is missing.
    m_server.SetStatus("/res/launchmd5.txt", 404);

    const RunRecord failed = RunUpdate();

    EXPECT_EQ(failed.Count(WM_UPDATE_FINISHED), 1u);
    // Nothing of the new list was applied, so the change must not count as done.
    EXPECT_EQ(InstalledFile("version.txt"), oldManifest);
    EXPECT_EQ(InstalledFile("launchmd5.txt"), oldList);
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v1");

    m_server.ClearRoute("/res/launchmd5.txt");
    m_server.ClearRequests();
    RunUpdate();
    EXPECT_EQ(ResRequests("stepora_Data/level0"), 1u);
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    EXPECT_EQ(InstalledFile("version.txt"), ServedManifest());
    EXPECT_TRUE(InstallComplete());
}

TEST_F(WorkflowCommitTest, FetchedFileWithAnotherDigestIsNotPutInPlaceAndNextRunFetchesIt) {
    InstallFromScratch(ReleaseOne());
    Publish(ReleaseTwo());
    // The published list still holds the digest of the real file, so this body arrives in full and
    // then fails the comparison.
    m_server.SetBody("/res/stepora_Data/level0", "not what the list says");

    const RunRecord record = RunUpdate();

    EXPECT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(record.messages.back().wParam, 0u);
    EXPECT_TRUE(record.boxes.empty()); // the transfer itself succeeded
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v1");
    // One refused file does not hold back the other one of the same run.
    EXPECT_EQ(InstalledFile("stepora_Data/Managed/Game.dll"), "dll v2");

    m_server.ClearRoute("/res/stepora_Data/level0");
    m_server.ClearRequests();
    RunUpdate();
    EXPECT_EQ(ResRequests("vornet_1.zip"), 0u);
    EXPECT_EQ(ResRequests("stepora_Data/level0"), 1u);
    EXPECT_TRUE(InstallComplete());
}

TEST_F(WorkflowCommitTest, AlteredInstalledFileIsRepairedWhenTheListIsApplied) {
    InstallFromScratch(ReleaseOne());
    // Changed by hand: its stamp is not the recorded one, so the start hashes it and the
    // run fetches it again with the list's changes.
    WriteInstalled("stepora_Data/Managed/Engine.dll", "patched by hand");
    Publish(ReleaseTwo());

    const RunRecord record = RunUpdate();
    EXPECT_EQ(record.messages.back().wParam, 1u);
    EXPECT_EQ(ResRequests("vornet_1.zip"), 0u);
    EXPECT_EQ(ResRequests("stepora_Data/Managed/Engine.dll"), 1u);
    EXPECT_EQ(InstalledFile("stepora_Data/Managed/Engine.dll"), "engine v1");
    EXPECT_TRUE(InstallComplete());
}

} // namespace
