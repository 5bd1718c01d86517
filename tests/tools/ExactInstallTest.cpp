// Whole runs of the real varnoq-publish and varnoq-update, with and without a release
// key: after each run the installation holds exactly the published game, the engine's
// records and the player's own files. Removed, renamed and case-renamed files, a rollback
// to an earlier release's content, names beyond ASCII, and drives without room.
#include "PublishFixture.h"

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

using FileSet = std::map<std::string, std::string>; // relative path ('/') -> content

bool IsEngineRecord(const std::string& relative) {
    if (relative.find('/') != std::string::npos)
        return false;
    return relative == "launchmd5.txt" || relative == "version.txt" ||
           relative == "launcher_package.txt" || relative == "checkdirexist.text" ||
           relative.rfind("varnoq-", 0) == 0;
}

// Every regular file below folder, with the spelling the file system holds.
FileSet FilesBelow(const std::string& folder, bool withRecords) {
    FileSet files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && (withRecords || !IsEngineRecord(relative)))
            files[relative] = testsupport::ReadHostFile(entry.path().string());
    }
    return files;
}

// Makes a release key and gives the launcher's configuration its public key.
::testing::AssertionResult ConfigureNewReleaseKey(const std::string& keyFile,
                                                  const std::string& config,
                                                  const std::string& hostUrl) {
    const ToolResult made = RunTool("varnoq-publish", {"--new-key", keyFile});
    if (made.exitCode != 0)
        return ::testing::AssertionFailure() << made.err;
    testsupport::WriteHostFile(config, "ResourceHost=" + hostUrl +
                                           "\nVersionFileName=version.txt\nPath=tovr\nReleaseKey=" +
                                           made.out.substr(0, made.out.find('\n')) + "\n");
    return ::testing::AssertionSuccess();
}

// Whether a request since the last ClearRequests went to a path ending so (a release's
// files may lie in a folder of their own on the site).
bool RequestedEnding(const std::vector<std::string>& requested, const std::string& ending) {
    for (const std::string& path : requested)
        if (path.size() >= ending.size() &&
            path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

// The player's own files: never named by any list, never touched.
const FileSet kPlayerFiles = {{"Screenshots/shot 1.png", "a screenshot"},
                              {"settings.cfg", "volume=3"}};

class ExactInstallTest : public PublishFixture, public ::testing::WithParamInterface<bool> {
public:
    // For the table of changes.
    using PublishFixture::GameDir;
    using PublishFixture::RemoveGameFile;

protected:
    void SetUp() override {
        PublishFixture::SetUp();
        if (!Signed())
            return;
        ASSERT_TRUE(ConfigureNewReleaseKey(m_root / "release.pem",
                                           m_root / "launcher/config_plok.ini", m_server.Url()));
    }
    bool Signed() const { return GetParam(); }
    bool WasRequested(const std::string& ending) const {
        return RequestedEnding(RequestedPaths(), ending);
    }

    ToolResult PublishRelease(std::vector<std::string> extra = {}) {
        if (Signed())
            extra.insert(extra.end(), {"--sign", m_root / "release.pem"});
        return Publish(extra);
    }

    // Publishes the game folder as it is and updates; both must succeed.
    void PublishAndUpdate(const std::vector<std::string>& extra = {}) {
        const ToolResult publish = PublishRelease(extra);
        ASSERT_EQ(publish.exitCode, 0) << publish.err;
        m_server.ClearRequests();
        const ToolResult update = Update();
        ASSERT_EQ(update.exitCode, 0) << update.err;
    }

    // The installation holds the game folder's files exactly (spelling and content), the
    // player's files, and nothing else but the engine's records.
    void ExpectExactlyTheGame() {
        FileSet expected = FilesBelow(GameDir(), true);
        expected.insert(kPlayerFiles.begin(), kPlayerFiles.end());
        EXPECT_EQ(FilesBelow(InstallDir(), false), expected);
    }

    void WriteReleaseOne() {
        WriteDefaultGame();
        WriteGameFile("stepora_Data/Managed/Old.dll", "old library");
        WriteGameFile("stepora_Data/Plugins/x86/one.bin", "plugin one");
        WriteGameFile("stepora_Data/Plugins/x86/two.bin", "plugin two");
        WriteGameFile("FILE_008.bin", "file eight");
        WriteGameFile("docs/manual.txt", "manual");
    }

    void InstallReleaseOne() {
        WriteReleaseOne();
        PublishAndUpdate();
        for (const auto& [path, content] : kPlayerFiles)
            testsupport::WriteHostFile(InstallDir() + "/" + path, content);
        ExpectExactlyTheGame();
    }
};

struct ChangeCase {
    const char* name;
    std::function<void(ExactInstallTest&)> change; // on the game folder of release 1
    std::vector<std::string> publishArgs;
    std::vector<std::string> gone; // install paths that must not exist afterwards
};

const ChangeCase kChanges[] = {
    {"two files and a folder removed",
     [](ExactInstallTest& t) {
         t.RemoveGameFile("stepora_Data/Managed/Old.dll");
         t.RemoveGameFile("docs/manual.txt");
         fs::remove_all(t.GameDir() + "/stepora_Data/Plugins");
     },
     {},
     {"stepora_Data/Managed/Old.dll", "docs", "stepora_Data/Plugins"}},
    {"a file renamed",
     [](ExactInstallTest& t) {
         fs::rename(t.GameDir() + "/stepora_Data/Managed/Old.dll",
                    t.GameDir() + "/stepora_Data/Managed/Renamed.dll");
     },
     {},
     {"stepora_Data/Managed/Old.dll"}},
    {"a file renamed in letter case only",
     [](ExactInstallTest& t) {
         fs::rename(t.GameDir() + "/FILE_008.bin", t.GameDir() + "/file_008.bin");
     },
     {},
     {"FILE_008.bin"}},
    {"files removed and renamed with a full reinstall",
     [](ExactInstallTest& t) {
         t.RemoveGameFile("readme.txt");
         t.RemoveGameFile("stepora_Data/Plugins/x86/two.bin");
         fs::rename(t.GameDir() + "/FILE_008.bin", t.GameDir() + "/File_008.bin");
     },
     {"--full"},
     {"readme.txt", "stepora_Data/Plugins/x86/two.bin", "FILE_008.bin"}},
};

TEST_P(ExactInstallTest, RemovedRenamedAndCaseRenamedFilesLeaveTheInstall) {
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.name);
        fs::remove_all(GameDir());
        fs::remove_all(InstallDir());
        fs::remove_all(SiteDir());
        fs::remove_all(m_root / "registry");
        fs::create_directories(GameDir());
        InstallReleaseOne();
        c.change(*this);
        PublishAndUpdate(c.publishArgs);
        ExpectExactlyTheGame();
        for (const std::string& path : c.gone)
            EXPECT_FALSE(fs::exists(InstallDir() + "/" + path)) << path;
        // The next start finds the installation complete and fetches nothing.
        m_server.ClearRequests();
        const ToolResult again = Update();
        EXPECT_EQ(again.exitCode, 0) << again.err;
        for (const std::string& path : RequestedPaths()) {
            const std::string name = path.substr(path.rfind('/') + 1);
            EXPECT_TRUE(name == "version.txt" || name == "version.txt.sig" ||
                        name == "varnoq-keys.txt" || name == "launchmd5.txt" ||
                        name == "launchsha256.txt")
                << path;
        }
    }
}

// Release 2 adds, changes, removes and renames; publishing release 1's content again
// brings back release 1 exactly.
TEST_P(ExactInstallTest, RepublishingAnEarlierReleaseRestoresItExactly) {
    InstallReleaseOne();
    const FileSet releaseOne = FilesBelow(GameDir(), true);

    WriteGameFile("stepora_Data/Managed/Added.dll", "added in two");
    WriteGameFile("extras/new folder/intro.bin", "intro");
    WriteGameFile("readme.txt", "read me, release two\n");
    RemoveGameFile("docs/manual.txt");
    fs::rename(GameDir() + "/FILE_008.bin", GameDir() + "/file_008.BIN");
    PublishAndUpdate();
    ExpectExactlyTheGame();

    fs::remove_all(GameDir());
    for (const auto& [path, content] : releaseOne)
        WriteGameFile(path, content);
    PublishAndUpdate();
    ExpectExactlyTheGame();
    EXPECT_FALSE(fs::exists(InstallDir() + "/extras"));
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora_Data/Managed/Added.dll"));
}

// Names beyond ASCII arrive, are checked and found again the same way by every list.
TEST_P(ExactInstallTest, Utf8NamesInstallAndUpdate) {
    WriteDefaultGame();
    WriteGameFile("stepora_Data/Fran\xc3\xa7"
                  "ais/a b.dat",
                  "des donn\xc3\xa9"
                  "es");
    WriteGameFile("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "nihongo");
    PublishAndUpdate();
    for (const auto& [path, content] : kPlayerFiles)
        testsupport::WriteHostFile(InstallDir() + "/" + path, content);
    ExpectExactlyTheGame();

    WriteGameFile("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "nihongo, release two");
    RemoveGameFile("stepora_Data/Fran\xc3\xa7"
                   "ais/a b.dat");
    PublishAndUpdate();
    ExpectExactlyTheGame();
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora_Data/Fran\xc3\xa7"
                                           "ais"));
    EXPECT_TRUE(WasRequested("/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"));
}

INSTANTIATE_TEST_SUITE_P(Releases, ExactInstallTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Signed" : "Unsigned"; });

// A full reinstall on a drive without room for it: refused before anything is deleted,
// with the drive and the room missing named; the old game stays whole and a later run with
// room completes. Before the download where the sizes are known ahead (the package's; a
// signed list's files), after it where only the package can tell (unsigned).
struct RoomCase {
    const char* name;
    bool sign;
    std::string data;    // the big file of release 2
    bool packageFetched; // the refusal comes once the package is in hand
};

void PrintTo(const RoomCase& c, std::ostream* out) {
    *out << c.name;
}

class RoomTest : public PublishFixture, public ::testing::WithParamInterface<RoomCase> {
protected:
    bool WasRequested(const std::string& ending) const {
        return RequestedEnding(RequestedPaths(), ending);
    }
};

TEST_P(RoomTest, ReinstallWithoutRoomLeavesTheOldGameWhole) {
    const RoomCase& c = GetParam();
    std::vector<std::string> sign;
    if (c.sign) {
        ASSERT_TRUE(ConfigureNewReleaseKey(m_root / "release.pem",
                                           m_root / "launcher/config_plok.ini", m_server.Url()));
        sign = {"--sign", m_root / "release.pem"};
    }
    WriteDefaultGame();
    ASSERT_EQ(Publish(sign).exitCode, 0);
    ASSERT_EQ(Update().exitCode, 0);
    // The game and the committed list and manifest (a signed run records the newer release
    // number it authenticated before it refuses what follows).
    const auto installed = [this] {
        FileSet files = FilesBelow(InstallDir(), false);
        for (const char* record : {"launchmd5.txt", "version.txt"})
            files[record] = testsupport::ReadHostFile(InstallDir() + "/" + record);
        return files;
    };
    const FileSet releaseOne = installed();

    WriteGameFile("stepora_Data/Managed/Game.dll", "game code, release two");
    WriteGameFile("stepora_Data/big.dat", c.data);
    std::vector<std::string> full = sign;
    full.push_back("--full");
    ASSERT_EQ(Publish(full).exitCode, 0);
    m_driveFree = "1M";
    m_server.ClearRequests();
    const ToolResult refused = Update();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("not enough room on drive D: ("), std::string::npos) << refused.err;
    EXPECT_EQ(WasRequested("/vornet_2.zip"), c.packageFetched);
    EXPECT_EQ(installed(), releaseOne) << "the old game is whole";

    m_driveFree = "100G";
    const ToolResult completed = Update();
    EXPECT_EQ(completed.exitCode, 0) << completed.err;
    ExpectInstalledAsGame();
}

const RoomCase kRoomCases[] = {
    {"UnsignedPackageLargerThanTheRoom", false, IncompressibleContent(2 * 1024 * 1024), false},
    {"UnsignedFilesLargerThanTheRoom", false, std::string(3 * 1024 * 1024, 'z'), true},
    {"SignedPackageLargerThanTheRoom", true, IncompressibleContent(2 * 1024 * 1024), false},
    {"SignedFilesLargerThanTheRoom", true, std::string(3 * 1024 * 1024, 'z'), false},
};

INSTANTIATE_TEST_SUITE_P(Drives, RoomTest, ::testing::ValuesIn(kRoomCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tooltest

namespace tooltest {
namespace {

// Both programs say which names are allowed and which the launcher keeps for itself.
TEST(ExactInstallHelp, BothProgramsSayWhatNamesAreAllowed) {
    for (const char* program : {"varnoq-publish", "varnoq-update"}) {
        SCOPED_TRACE(program);
        const ToolResult help = RunTool(program, {"--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("UTF-8"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("varnoq-"), std::string::npos);
    }
}

} // namespace
} // namespace tooltest
