// What varnoq-update says when a run fails for a reason on the player's side: a full
// drive, a temporary folder that takes nothing, a folder where a game file goes, a
// network that answers with its own web page. Each is said once, with what to do, as the
// run's failure reason (the launcher's page gets the same) and in one message box; and
// two runs started in the same second keep two logs.
#include "PublishFixture.h"

#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::string MessageBoxLines(const std::string& err) {
    std::string lines;
    size_t pos = 0;
    while (pos < err.size()) {
        size_t end = err.find('\n', pos);
        if (end == std::string::npos)
            end = err.size();
        if (err.compare(pos, 12, "messagebox: ") == 0)
            lines += err.substr(pos, end - pos) + "\n";
        pos = end + 1;
    }
    return lines;
}

class UpdateMessagesTest : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        WriteDefaultGame();
        ASSERT_EQ(Publish().exitCode, 0);
    }

    std::string Config() const { return m_root / "launcher/config_plok.ini"; }

    void ExpectToldOnce(const ToolResult& run, const std::string& reason) {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("varnoq-update: the update failed: " + reason), std::string::npos)
            << run.err;
        const std::string boxes = MessageBoxLines(run.err);
        EXPECT_EQ(Count(boxes, "messagebox: "), 1u) << boxes;
        EXPECT_NE(boxes.find("The game could not be updated: " + reason), std::string::npos)
            << boxes;
        EXPECT_EQ(run.err.find("errorno is 23"), std::string::npos) << run.err;
    }
};

TEST_F(UpdateMessagesTest, FullDriveIsToldOnceWithTheDriveAndTheAmount) {
    ASSERT_EQ(Update().exitCode, 0);
    // Two large files change; the drive (which reports room enough) takes neither.
    WriteGameFile("stepora_Data/Managed/Engine.dll", IncompressibleContent(3 << 20, 2));
    WriteGameFile("stepora_Data/Managed/Game.dll", IncompressibleContent(3 << 20, 3));
    ASSERT_EQ(Publish().exitCode, 0);
    const std::string after = m_root / "after";
    const ToolResult run = UpdateWithSmallFileSystem(m_root / "d", 1024, after);
    ExpectToldOnce(run, "drive D: is full: ");
    // About 2 of a file's 3 MB did not fit (both are fetched together).
    EXPECT_NE(run.err.find(": at least 2."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" MB more are needed; free some space there and start again"),
              std::string::npos)
        << run.err;
    EXPECT_NE(testsupport::ReadHostFile(after + "/tovr/stepora_Data/Managed/Game.dll"),
              IncompressibleContent(3 << 20, 3));
    // The installed copies are the old ones, whole.
    EXPECT_EQ(testsupport::ReadHostFile(after + "/tovr/stepora_Data/Managed/Engine.dll"),
              IncompressibleContent(70000));
    EXPECT_EQ(testsupport::ReadHostFile(after + "/tovr/readme.txt"), "read me\n");
}

TEST_F(UpdateMessagesTest, FullDriveForThePackageIsToldWithTheAmount) {
    WriteGameFile("stepora_Data/Managed/Engine.dll", IncompressibleContent(3 << 20, 2));
    ASSERT_EQ(Publish().exitCode, 0);
    const ToolResult run = UpdateWithSmallFileSystem(m_root / "d", 1024, m_root / "after");
    ExpectToldOnce(run, "drive D: is full: ");
    // About 2 of the package's 3 MB did not fit.
    EXPECT_TRUE(run.err.find(": at least 2.") != std::string::npos ||
                run.err.find(": at least 1.") != std::string::npos)
        << run.err;
}

TEST_F(UpdateMessagesTest, FullDriveWhileThePackageIsUnpackedIsToldTheSameWay) {
    // A small package that unpacks to more than the drive holds, though the drive reports
    // room enough.
    WriteGameFile("stepora_Data/Managed/Zeros.dll", std::string(3 << 20, '\0'));
    ASSERT_EQ(Publish().exitCode, 0);
    const ToolResult run = UpdateWithSmallFileSystem(m_root / "d", 1024, m_root / "after");
    ExpectToldOnce(run, "drive D: is full: at least ");
    EXPECT_EQ(run.err.find("is the disk full?"), std::string::npos) << run.err;
}

TEST_F(UpdateMessagesTest, FullTemporaryFolderSaysSo) {
    const ToolResult run =
        UpdateWithSmallFileSystem(m_root / "tmp", 256, m_root / "after", m_root / "tmp/filler");
    ExpectToldOnce(run, "the temporary folder ");
    EXPECT_NE(run.err.find("(TMP) is full: at least 0.1 MB more are needed; free some space "
                           "there or set TMP to another folder"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("could not be reached"), std::string::npos) << run.err;
    EXPECT_FALSE(testsupport::HostExists(InstallDir() + "/stepora.exe"));
}

TEST_F(UpdateMessagesTest, UnwritableTemporaryFolderSaysSo) {
    fs::permissions(m_root / "tmp", fs::perms::owner_read | fs::perms::owner_exec);
    const ToolResult run = Update();
    fs::permissions(m_root / "tmp", fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("the update failed: the temporary folder "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("(TMP) cannot be written; make it writable or set TMP to a folder "
                           "that is"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("could not be reached"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("errorno is 23"), std::string::npos) << run.err;
}

TEST_F(UpdateMessagesTest, FolderInTheWayOfAGameFileIsNamed) {
    ASSERT_EQ(Update().exitCode, 0);
    WriteGameFile("readme.txt", "read me again\n");
    ASSERT_EQ(Publish().exitCode, 0);
    fs::remove(InstallDir() + "/readme.txt");
    testsupport::WriteHostFile(InstallDir() + "/readme.txt/notes.txt", "the player's");
    const ToolResult run = Update();
    ExpectToldOnce(run, "a folder is in the way of the game file readme.txt: move or delete "
                        "D:\\tovr\\readme.txt and start again");
    EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/readme.txt/notes.txt"), "the player's");
}

TEST_F(UpdateMessagesTest, FileInTheWayOfAGameFolderIsNamed) {
    ASSERT_EQ(Update().exitCode, 0);
    WriteGameFile("extras/more.txt", "more\n");
    ASSERT_EQ(Publish().exitCode, 0);
    testsupport::WriteHostFile(InstallDir() + "/extras", "the player's");
    const ToolResult run = Update();
    ExpectToldOnce(run, "a file is in the way of the folder of the game file extras\\more.txt: "
                        "move or delete D:\\tovr\\extras and start again");
}

// A network's login page answers in the host's stead, for the manifest, the list or a
// single game file; nothing of it is installed or committed.
TEST_F(UpdateMessagesTest, WebPageInsteadOfManifestListOrFileIsSaidSo) {
    ASSERT_EQ(Update().exitCode, 0);
    WriteGameFile("readme.txt", "read me again\n");
    ASSERT_EQ(Publish().exitCode, 0);
    const std::string installedList = testsupport::ReadHostFile(InstallDir() + "/launchmd5.txt");
    for (const std::string& path :
         {std::string("/version.txt"), Served("launchmd5.txt"), Served("readme.txt")}) {
        SCOPED_TRACE(path);
        AnswerWithLoginPage(path);
        const ToolResult run = Update();
        m_server.ClearRoute(path);
        ExpectToldOnce(run, "the resource host answered with a web page (a login page of the "
                            "network?)");
        EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/readme.txt"), "read me\n");
        EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/launchmd5.txt"), installedList);
    }
    EXPECT_EQ(Update().exitCode, 0);
    EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/readme.txt"), "read me again\n");
}

TEST_F(UpdateMessagesTest, TwoRunsStartedTogetherKeepTwoLogs) {
    // Two games of one user, one temporary folder, started together. The host is away,
    // so that neither run writes any temporary file but its log.
    const std::string other = m_root / "launcher/other.ini";
    testsupport::WriteHostFile(other, "ResourceHost=" + m_server.Url() +
                                          "\nVersionFileName=other.txt\nPath=abc\n");
    m_server.Stop();
    ToolResult first, second;
    std::thread one([&] {
        first = RunTool("varnoq-update", {"--config", Config()}, MachineEnvironment());
    });
    std::thread two([&] {
        second = RunTool("varnoq-update", {"--config", other}, MachineEnvironment());
    });
    one.join();
    two.join();
    for (const ToolResult* run : {&first, &second})
        EXPECT_NE(run->err.find("the update failed: the resource host could not be reached"),
                  std::string::npos)
            << run->err;
    size_t logs = 0;
    for (const auto& entry : fs::directory_iterator(m_root / "tmp"))
        if (entry.path().filename().string().starts_with("tovr_log_")) {
            ++logs;
            const std::string log = testsupport::ReadHostFile(entry.path());
            EXPECT_EQ(Count(log, "begin workflow!"), 1u) << entry.path() << "\n" << log;
            EXPECT_EQ(Count(log, "end workflow!"), 1u) << entry.path() << "\n" << log;
        }
    EXPECT_EQ(logs, 2u);
}

} // namespace
} // namespace tooltest
