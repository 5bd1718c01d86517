// Whole varnoq-update runs on a machine whose recorded installation folder cannot be
// used: the game already installed on a drive is found again instead of copied anew;
// where a new copy is made, the run says where and why.
#include "PublishFixture.h"

#include "platform/Registry.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

// Record() and Recorded() must use the key that varnoq-update itself reads and writes, otherwise a
// planted record would go unnoticed by the run.
const wchar_t kKey[] = L"Software\\PLOK\\Varnoq";

// Drives are folders below m_root, listed in VARNOQ_DRIVES, and the registry lies there too, so a
// test can plant a record, run the tool and read back what it left. SetUp only publishes; a test
// that needs an existing installation makes it with a first Run().
class InstallPlaceTest : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        fs::create_directories(m_root / "e");
        WriteDefaultGame();
        ASSERT_EQ(Publish().exitCode, 0);
    }

    // D: and E: with the free room given; C:, the system drive, too when cFree is given.
    std::map<std::string, std::string> Machine(const std::string& dFree = "100G",
                                               const std::string& eFree = "100G",
                                               const std::string& cFree = "") const {
        // Each drive is written as letter=folder:fixed:room, joined by semicolons. Machine("3G")
        // gives D: 3G, leaves E: at 100G and lists no C: at all.
        auto machine = MachineEnvironment();
        std::string drives =
            "D=" + (m_root / "d") + ":fixed:" + dFree + ";E=" + (m_root / "e") + ":fixed:" + eFree;
        if (!cFree.empty())
            drives += ";C=" + (m_root / "home") + ":fixed:" + cFree;
        machine["VARNOQ_DRIVES"] = drives;
        return machine;
    }

    ToolResult Run(const std::map<std::string, std::string>& machine) {
        return RunTool("varnoq-update", {"--config", m_root / "launcher/config_plok.ini"}, machine);
    }

    void Record(uint32_t type, const std::vector<uint8_t>& bytes) {
        testsupport::EnvScope registry("VARNOQ_REGISTRY", m_root / "registry");
        platform::RegistryKey key;
        // Create rather than Open, because some tests plant a record before any run has made the
        // key.
        ASSERT_EQ(key.Create(kKey), 0);
        ASSERT_EQ(key.SetValue(L"Path", type, bytes), 0);
    }

    // Gives the recorded folder as text, or an empty string when the key or its value cannot be
    // read. The value's type is not looked at.
    std::wstring Recorded() {
        testsupport::EnvScope registry("VARNOQ_REGISTRY", m_root / "registry");
        platform::RegistryKey key;
        uint32_t type = 0;
        std::vector<uint8_t> data;
        if (key.Open(kKey) != 0 || key.QueryValue(L"Path", type, data, 4096) != 0)
            return L"";
        std::u16string units;
        // Two bytes, low one first, make one UTF-16 unit: 0x44 0x00 becomes 'D'. The bound i + 1
        // copes with empty data and drops an odd last byte.
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        // One closing null is taken off, so that the result compares equal to a plain literal.
        if (!units.empty() && units.back() == u'\0')
            units.pop_back();
        return platform::FromUtf16(units);
    }

    // Joins the logs of all runs so far in no fixed order, so callers can only ask whether a text
    // occurs.
    std::string Log() const {
        std::string log;
        for (const auto& entry : fs::directory_iterator(m_root / "tmp"))
            if (entry.path().filename().string().starts_with("tovr_log_"))
                log += testsupport::ReadHostFile(entry.path().string());
        return log;
    }

    // Call ClearRequests() before the run under test: the first installation's requests would
    // otherwise count here.
    void ExpectFoundAgain(const ToolResult& run, const std::string& why) {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("installed and checked in " + InstallDir()), std::string::npos)
            << run.err;
        // Nothing of the game was fetched again, and no second copy began anywhere.
        EXPECT_EQ(m_server.RequestCount("/vornet_1.zip"), 0u);
        // Looks for the game's program, not the folder, since one test creates e/tovr itself.
        EXPECT_FALSE(fs::exists(m_root / "e/tovr/stepora.exe"));
        EXPECT_FALSE(fs::exists(m_root / "home/tovr"));
        // Both callers overwrote the record beforehand, so this value shows that the run put the
        // found folder back.
        EXPECT_EQ(Recorded(), L"D:\\tovr\\");
        EXPECT_NE(Log().find("the game's installation found in D:\\tovr\\: " + why),
                  std::string::npos)
            << Log();
    }
};

TEST_F(InstallPlaceTest, UnwritableRecordedFolderFindsTheGameOnItsDrive) {
    ASSERT_EQ(Run(Machine()).exitCode, 0);
    // The record now names a folder of E: that the player cannot write.
    fs::create_directories(m_root / "e/tovr");
    // Read and enter stay allowed, but nothing can be created inside.
    fs::permissions(m_root / "e/tovr", fs::perms::owner_read | fs::perms::owner_exec);
    Record(platform::kRegSz, platform::RegistryTextBytes(L"E:\\tovr\\"));
    m_server.ClearRequests();
    const ToolResult run = Run(Machine());
    // Given back before the checks, so the folder is writable again whatever they find.
    fs::permissions(m_root / "e/tovr", fs::perms::owner_all);
    ExpectFoundAgain(run, "the recorded folder E:\\tovr\\ cannot be written");
    EXPECT_EQ(run.err.find("messagebox:"), std::string::npos) << run.err;
}

TEST_F(InstallPlaceTest, DamagedRecordFindsTheGameOnADriveWithLittleRoom) {
    // A number where text belongs makes the record damaged.
    ASSERT_EQ(Run(Machine()).exitCode, 0);
    // Under the room a new installation asks for; the system drive has plenty.
    Record(platform::kRegDword, {7, 0, 0, 0});
    m_server.ClearRequests();
    // E: keeps 100G, so a choice by free room alone would favour E: over the existing game on D:.
    const ToolResult run = Run(Machine("3G"));
    ExpectFoundAgain(run, "the registry record of the installation folder is damaged");
}

TEST_F(InstallPlaceTest, RecordPointingNowhereWithoutTheGameInstallsAnewAndSaysWhere) {
    Record(platform::kRegSz, platform::RegistryTextBytes(L"Q:\\tovr\\"));
    const ToolResult run = Run(Machine());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string told = "The game is installed anew in D:\\tovr\\: the recorded folder "
                             "Q:\\tovr\\ is on drive Q:, which this computer does not have.";
    EXPECT_NE(run.err.find("messagebox: " + told), std::string::npos) << run.err;
    EXPECT_NE(Log().find("the game is installed anew in D:\\tovr\\: the recorded folder "
                         "Q:\\tovr\\ is on drive Q:"),
              std::string::npos)
        << Log();
    ExpectInstalledAsGame();
    EXPECT_EQ(Recorded(), L"D:\\tovr\\");
}

TEST_F(InstallPlaceTest, NoFolderAtAllSaysTheGameGoesIntoTheLaunchersFolder) {
    // No drive with room; the record names a drive that is not there.
    Record(platform::kRegSz, platform::RegistryTextBytes(L"Q:\\tovr\\"));
    const std::string programDir = m_root / "program";
    fs::create_directories(programDir);
    // The program runs from a copy, so its own folder is one the test may fill. The configuration
    // goes beside it because this run passes no --config.
    fs::copy_file(BinDir() + "/varnoq-update", programDir + "/varnoq-update");
    testsupport::WriteHostFile(programDir + "/config_plok.ini",
                               testsupport::ReadHostFile(m_root / "launcher/config_plok.ini"));
    // RunTool is given a path relative to BinDir(), which here leads out of it to the copy.
    const std::string relative = fs::relative(programDir + "/varnoq-update", BinDir()).string();
    // C: is listed as well, so that none of the three drives has more than 1G.
    const ToolResult run = RunTool(relative, {}, Machine("1G", "1G", "1G"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("messagebox: The game is installed in the launcher's folder "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(": the recorded folder Q:\\tovr\\ is on drive Q:, which this computer "
                           "does not have, and no other folder takes files."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(programDir + "/stepora.exe"));
}

} // namespace
} // namespace tooltest
