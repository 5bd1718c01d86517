// One run at a time per installation: a run that finds the installation's lock held
// waits for it, and when it stays held gives up saying so, having fetched and changed
// nothing; the lock goes with the run that held it.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "update/UpdateWorkflow.h"
#include "update/records/InstallLock.h"

#include <chrono>
#include <thread>

using namespace updatetest;

namespace {

class InstallLockTest : public UpdateRunFixture {};

TEST_F(InstallLockTest, HeldLockStopsTheRunAndChangesNothing) {
    InstallFromScratch(SmallGame(1));
    const GameRelease next = NextVersion(SmallGame(1), {"stepora_Data\\level0"});
    Publish(next);
    const std::string list = InstalledFile("launchmd5.txt");
    const std::string manifest = InstalledFile("version.txt");
    m_server.ClearRequests();

    platform::FileLock held = LockInstall(L"D:\\tovr\\", 0);
    ASSERT_TRUE(held);
    UpdateWorkflow workflow(m_config);
    workflow.SetInstallLockWait(300);
    const auto began = std::chrono::steady_clock::now();
    RunUpdate(workflow);

    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));
    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_EQ(platform::ToUtf8(workflow.FailureReason()), "another update of this game is running");
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_EQ(InstalledFile("launchmd5.txt"), list);
    EXPECT_EQ(InstalledFile("version.txt"), manifest);
}

TEST_F(InstallLockTest, RunWaitsForTheLockAndThenUpdates) {
    InstallFromScratch(SmallGame(1));
    Publish(NextVersion(SmallGame(1), {"stepora_Data\\level0"}));

    platform::FileLock held = LockInstall(L"D:\\tovr\\", 0);
    ASSERT_TRUE(held);
    std::thread release([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        held.Release();
    });
    UpdateWorkflow workflow(m_config);
    workflow.SetInstallLockWait(10000);
    RunUpdate(workflow);
    release.join();

    EXPECT_TRUE(workflow.Succeeded()) << platform::ToUtf8(workflow.FailureReason());
    EXPECT_TRUE(InstallComplete());
    // The run's own lock ended with it.
    EXPECT_TRUE(LockInstall(L"D:\\tovr\\", 0));
}

} // namespace
