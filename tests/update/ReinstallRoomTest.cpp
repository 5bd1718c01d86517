// Linux only: the full disk is made with a file size limit (setrlimit), which Windows lacks.
// A full reinstall on a drive that runs out of room while the package is unpacked, although
// it reported room enough: every file of the old release is still there, old or new, never
// cut short or missing, nothing is removed or committed, and the next run completes.
#ifndef _WIN32
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "tests/support/FileSizeLimit.h"
#include "update/UpdateWorkflow.h"

#include <filesystem>
#include <set>

using namespace updatetest;

namespace {

TEST_F(UpdateRunFixture, ReinstallThatRunsOutOfRoomLeavesEveryOldFile) {
    GameRelease one = SmallGame(1);
    one.files["stepora_Data\\old.dat"] = "only in release one";
    one.files["top.txt"] = "top v1";
    InstallFromScratch(one);
    const std::string manifest = InstalledFile("version.txt");
    const std::string list = InstalledFile("launchmd5.txt");

    GameRelease two = NextVersion(one, {"stepora.exe", "stepora_Data\\Managed\\Game.dll"});
    two.files.erase("stepora_Data\\old.dat");
    // Deflates to a few KiB, unpacks past the limit: the package arrives, its files do not.
    two.files["stepora_Data\\big.dat"] = std::string(3 * 1024 * 1024, 'z');
    two.mainmini = "2";
    Publish(two);
    {
        testsupport::FileSizeLimit full(1024 * 1024);
        ASSERT_TRUE(full.Applied());
        UpdateWorkflow workflow(m_config);
        RunUpdate(workflow);
        EXPECT_FALSE(workflow.Succeeded());
    }
    // The package arrived and its first entry went in before the drive was full.
    EXPECT_EQ(ResRequests("vornet_2.zip"), 1u);
    EXPECT_EQ(InstalledFile("stepora.exe"), two.files["stepora.exe"]);
    for (const auto& [path, content] : one.files) {
        SCOPED_TRACE(path);
        const std::string now = InstalledFile(path);
        const auto newer = two.files.find(path);
        EXPECT_TRUE(now == content || (newer != two.files.end() && now == newer->second)) << now;
    }
    EXPECT_FALSE(Installed("stepora_Data\\big.dat"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(InstallHost()))
        EXPECT_EQ(entry.path().string().find(".varnoq-part"), std::string::npos) << entry.path();
    EXPECT_EQ(InstalledFile("version.txt"), manifest);
    EXPECT_EQ(InstalledFile("launchmd5.txt"), list);

    UpdateWorkflow again(m_config);
    RunUpdate(again);
    EXPECT_TRUE(again.Succeeded()) << platform::ToUtf8(again.FailureReason());
    EXPECT_TRUE(InstallComplete());
    EXPECT_EQ(InstalledFile("stepora_Data\\big.dat"), two.files["stepora_Data\\big.dat"]);
    EXPECT_FALSE(Installed("stepora_Data\\old.dat")) << "release two no longer has it";
}

// A reinstall stopped by the full drive after some of its new files went in, then the
// operator publishes release one's content again: the files the stopped run put in place
// go, although no committed list ever named them.
TEST_F(UpdateRunFixture, RollbackAfterAStoppedReinstallEndsWithExactlyTheEarlierRelease) {
    GameRelease one = SmallGame(1);
    InstallFromScratch(one);
    GameRelease two = NextVersion(one, {"stepora.exe"});
    two.files["extra\\added.dat"] = "added in two"; // unpacked before the big file
    two.files["stepora_Data\\big.dat"] = std::string(3 * 1024 * 1024, 'z');
    two.mainmini = "2";
    Publish(two);
    {
        testsupport::FileSizeLimit full(1024 * 1024);
        ASSERT_TRUE(full.Applied());
        RunUpdate();
    }
    ASSERT_EQ(InstalledFile("extra\\added.dat"), "added in two");

    GameRelease back = one;
    back.mainmini = "3";
    back.launchmd5 = "3";
    Publish(back);
    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);
    EXPECT_TRUE(workflow.Succeeded()) << platform::ToUtf8(workflow.FailureReason());
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(InstallHost()))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), InstallHost()).string());
    const std::set<std::string> expected{"stepora.exe",         "stepora_Data/Managed/Game.dll",
                                         "stepora_Data/level0", "launchmd5.txt",
                                         "version.txt",         "launcher_package.txt",
                                         "checkdirexist.text",  "varnoq-files.txt",
                                         "varnoq-update.lock"};
    EXPECT_EQ(files, expected);
    EXPECT_EQ(InstalledFile("stepora.exe"), one.files["stepora.exe"]);
}

} // namespace
#endif
