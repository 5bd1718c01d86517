/*
 * Checks how the installation folder is chosen, recorded in the registry and found again on a
 * later run. A test first sets up a sandboxed machine, may then plant a registry record or files
 * on a drive, and calls the code under test. It compares the returned folder with the effects left
 * behind: the recorded value, the probe file checkdirexist.text and the message boxes. The machine
 * has to come first, because the drive letters in the calls refer to its drives.
 */
#include "sys/InstallLocation.h"

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/sys/Sandbox.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::MessageBoxRecorder;
using testsupport::ReadHostFile;
using testsupport::Sandbox;

namespace {

// Both messages are compared whole, so a change of wording in the program fails these tests. This
// one reports too little disk space, the next a failed registration for lack of rights.
const wchar_t kNoRoom[] = L"亲,你的系统磁盘空间不足了，请删除一些空间哈.";
const wchar_t kNoRights[] = L"注册游戏失败,请确认您拥有相关权限.";
const wchar_t kKey[] = L"Software\\PLOK\\Varnoq";

#ifndef _WIN32 // the drives of these machines are set in the stand-in's drive table
// A machine: C: is the profile (the system drive); each item "LETTER:KIND:FREE" adds a
// drive whose host folder is <sandbox>/drive_<letter>.
class Machine {
public:
    // Turns each item into one entry of the drive setting: "D:fixed:3G" splits into the letter D
    // and the rest "fixed:3G", and becomes "D=<folder>:fixed:3G;". An item needs its letter and
    // colon, since the rest is taken from the third character on.
    explicit Machine(const std::vector<std::string>& drives) {
        std::string setting;
        for (const std::string& item : drives) {
            const char letter = item[0];
            const std::string rest = item.substr(2);
            const std::string folder = letter == 'C' ? box.Home() : Sandbox::Made(Host(letter));
            setting += std::string(1, letter) + "=" + folder + ":" + rest + ";";
        }
        box.SetDrives(setting);
    }
    // Only builds the path, without asking whether the drive is in the table, so a test can name a
    // drive it adds later.
    std::string Host(char letter) const {
        return letter == 'C' ? box.Home() : box / ("drive_" + std::string(1, letter));
    }

    Sandbox box;
};

// The usual machine: the system drive C: (the profile) and a fixed data drive D: with
// room, in the stand-in's drive table.
class DataDriveMachine : public Machine {
public:
    DataDriveMachine() : Machine({"C:fixed:100G", "D:fixed:10G"}) {}
};
#else
// The usual machine: the system drive C: and the test machine's real data drive D:, a
// fixed drive with room (scripts/windows/test.sh makes it and marks its root), emptied
// before and after; a D: without the mark is never touched.
class DataDriveMachine {
public:
    std::string Host(char letter) const { return std::string(1, letter) + ":"; }

    Sandbox box;

private:
    testsupport::TestDataDrive m_drive;
};
#endif

// Reads Path back without ReadInstallPath, so the two are tested apart. The bracketed answers tell
// a missing key from a missing value and cannot be folders, since Windows names may not contain <
// or >.
std::wstring Recorded(const std::wstring& keyPath) {
    platform::RegistryKey key;
    if (key.Open(keyPath) != 0)
        return L"<no key>";
    uint32_t type = 0;
    std::vector<uint8_t> data;
    if (key.QueryValue(L"Path", type, data, 4096) != 0)
        return L"<no value>";
    std::u16string units;
    // Low byte first: 0x44 0x00 becomes D. The bound i + 1 leaves out an odd last byte instead of
    // reading past the end.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_TRUE(!units.empty() && units.back() == u'\0');
    // An EXPECT goes on after failing, and pop_back on an empty string is undefined, so emptiness
    // is tested again.
    if (!units.empty())
        units.pop_back();
    return platform::FromUtf16(units);
}

// Stores the bytes exactly as given, so a test can plant a wrong type or a badly formed text.
void Record(const std::wstring& keyPath, uint32_t type, const std::vector<uint8_t>& bytes) {
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(keyPath), 0);
    ASSERT_EQ(key.SetValue(L"Path", type, bytes), 0);
}

#ifndef _WIN32
struct DriveCase {
    const char* name;
    std::vector<std::string> drives;
    const wchar_t* expected; // the chosen root, "" for none
};

TEST(ChooseInstallDrive, PrefersAFixedDataDriveWithRoomThenTheSystemDrive) {
    // Room means at least 4 GiB, which is 4 * 1024^3 = 4294967296 bytes, and the system drive must
    // have it too. Among the other fixed drives with room the first in order wins; C: is the
    // fallback, however much larger it is.
    const DriveCase cases[] = {
        {"data drive with room", {"C:fixed:100G", "D:fixed:10G"}, L"D:\\"},
        {"data drive too small", {"C:fixed:100G", "D:fixed:3G"}, L"C:\\"},
        {"first data drive with room",
         {"C:fixed:100G", "D:fixed:3G", "E:fixed:10G", "F:fixed:9G"},
         L"E:\\"},
        {"removable and remote never",
         {"C:fixed:100G", "D:removable:100G", "E:remote:100G"},
         L"C:\\"},
        {"cdrom and ramdisk never", {"C:fixed:3G", "D:cdrom:100G", "E:ramdisk:100G"}, L""},
        {"no room anywhere", {"C:fixed:3G", "D:fixed:3G"}, L""},
        {"exactly 4 GiB is room", {"C:fixed:100G", "D:fixed:4294967296"}, L"D:\\"},
        {"one byte less is not", {"C:fixed:100G", "D:fixed:4294967295"}, L"C:\\"},
        {"drive before the system drive", {"A:fixed:10G", "C:fixed:100G"}, L"A:\\"},
        {"system drive only", {"C:fixed:5G"}, L"C:\\"},
    };
    for (const DriveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine per row, made before ListLogicalDrives reads the drives, so that a row
        // does not see those of the one before.
        Machine machine(c.drives);
        EXPECT_EQ(ChooseInstallDrive(ListLogicalDrives()), c.expected);
    }
}

TEST(ChooseInstallDrive, RootsAreTakenInTheGivenOrder) {
    Machine machine({"C:fixed:100G", "D:fixed:10G", "E:fixed:10G"});
    EXPECT_EQ(ChooseInstallDrive({L"E:\\", L"D:\\"}), L"E:\\");
    EXPECT_EQ(ChooseInstallDrive({L"C:\\"}), L"C:\\");
    EXPECT_EQ(ChooseInstallDrive({L"Q:\\"}), L"");
    EXPECT_EQ(ChooseInstallDrive({}), L"");
}

#endif

TEST(IsSystemDrive, ComparesExactlyWithTheSystemDriveRoot) {
    Sandbox box;
    EXPECT_TRUE(IsSystemDrive(L"C:\\"));
    EXPECT_FALSE(IsSystemDrive(L"c:\\"));
    EXPECT_FALSE(IsSystemDrive(L"C:"));
    EXPECT_FALSE(IsSystemDrive(L"D:\\"));
}

TEST(GetRegistryKeyPath, SubkeyForEveryFolderNameButTovr) {
    EXPECT_EQ(GetRegistryKeyPath(L"tovr"), L"Software\\PLOK\\Varnoq");
    EXPECT_EQ(GetRegistryKeyPath(L"abc"), L"Software\\PLOK\\Varnoq\\abc");
    EXPECT_EQ(GetRegistryKeyPath(L"Tovr"), L"Software\\PLOK\\Varnoq\\Tovr");
}

// With no record yet, one call must do it all: choose D:, store the same text it returns, closing
// backslash included, and leave the probe file in the new folder.
TEST(GetInstallDir, FirstRunChoosesRecordsCreatesAndProves) {
    DataDriveMachine machine;
    MessageBoxRecorder boxes;
    EXPECT_EQ(GetInstallDir(L"tovr"), L"D:\\tovr\\");
    EXPECT_EQ(Recorded(kKey), L"D:\\tovr\\");
    EXPECT_EQ(ReadHostFile(machine.Host('D') + "/tovr/checkdirexist.text"), "FileExist");
    EXPECT_TRUE(boxes.Boxes().empty());
#ifndef _WIN32
    // The next run reuses the record, though a drive with more room came.
    machine.box.SetDrives("C=" + machine.box.Home() + ":fixed:100G;D=" + machine.Host('D') +
                          ":fixed:10G;E=" + Sandbox::Made(machine.Host('E')) + ":fixed:1T");
#endif
    EXPECT_EQ(GetInstallDir(L"tovr"), L"D:\\tovr\\");
}

TEST(GetInstallDir, OtherFolderNameUsesItsOwnSubkeyAndFolder) {
    DataDriveMachine machine;
    EXPECT_EQ(GetInstallDir(L"abc"), L"D:\\abc\\");
    EXPECT_EQ(Recorded(L"Software\\PLOK\\Varnoq\\abc"), L"D:\\abc\\");
    // Creating the subkey also creates its parent, so the parent can be opened but holds no Path.
    EXPECT_EQ(Recorded(kKey), L"<no value>");
    EXPECT_TRUE(fs::is_directory(machine.Host('D') + "/abc"));
}

#ifndef _WIN32 // the stand-in's drive table sizes the drives
TEST(GetInstallDir, SystemDriveWhenNoDataDriveHasRoom) {
    Machine machine({"C:fixed:100G", "D:fixed:3G"});
    EXPECT_EQ(GetInstallDir(L"tovr"), L"C:\\tovr\\");
    EXPECT_EQ(ReadHostFile(machine.box.Home() + "/tovr/checkdirexist.text"), "FileExist");
}

TEST(GetInstallDir, NoRoomShowsTheMessageAndRecordsNothing) {
    Machine machine({"C:fixed:3G", "D:fixed:3G", "E:removable:1T"});
    MessageBoxRecorder boxes;
    EXPECT_EQ(GetInstallDir(L"tovr"), L"");
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{kNoRoom});
    // No key, rather than a key without a value: the registry is left untouched when there is no
    // folder to record.
    EXPECT_EQ(Recorded(kKey), L"<no key>");
}

TEST(GetInstallDir, NoRoomWithARecordWithoutColonGivesNothing) {
    // A folder without a drive would be the current folder, wherever that is.
    Machine machine({"C:fixed:3G"});
    // The text is well formed but names no drive, so it is not used; with 3G on C: there is no
    // drive to choose instead, and the answer is empty rather than the relative folder.
    Record(kKey, platform::kRegSz, platform::RegistryTextBytes(L"tovr\\"));
    MessageBoxRecorder boxes;
    EXPECT_EQ(GetInstallDir(L"tovr"), L"");
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{kNoRoom});
}

// A player's machine: a damaged record, and the data drive holding the game has less
// than the room a new installation asks for. The game is found there again, not copied
// anew to the system drive.
TEST(FindInstallPlace, DamagedRecordFindsTheGameOnAFullDataDrive) {
    Machine machine({"C:fixed:100G", "D:fixed:3G"});
    // The saved list marks a completed installation; without it this would be a new choice, and D:
    // with 3G would lose to C:.
    testsupport::WriteHostFile(machine.Host('D') + "/tovr/launchmd5.txt", "a.txt:x\n");
    Record(kKey, platform::kRegDword, {1, 0, 0, 0});
    MessageBoxRecorder boxes;
    const InstallPlace place = FindInstallPlace(L"tovr");
    EXPECT_EQ(place.dir, L"D:\\tovr\\");
    EXPECT_TRUE(place.found);
    EXPECT_EQ(place.problem, L"the registry record of the installation folder is damaged");
    EXPECT_EQ(Recorded(kKey), L"D:\\tovr\\");
    EXPECT_FALSE(fs::exists(machine.box.Home() + "/tovr"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Drives in letter order; a completed installation (its saved list) before one that was
// only begun (its probe file); never a removable drive; never the unusable folder.
TEST(FindInstallPlace, UnwritableRecordedFolderFindsTheGameOnAnotherDrive) {
    // D: holds the game but cannot be written, E: has only the probe file, and F: is removable.
    // That leaves G:, although E: comes first by letter.
    Machine machine({"C:fixed:100G", "D:fixed:10G", "E:fixed:10G", "F:removable:10G",
                     "G:fixed:10G"});
    Sandbox::Made(machine.Host('D') + "/tovr");
    testsupport::WriteHostFile(machine.Host('D') + "/tovr/launchmd5.txt", "a.txt:x\n");
    ASSERT_TRUE(platform::SetFileReadOnly(L"D:\\tovr", true));
    testsupport::WriteHostFile(machine.Host('E') + "/tovr/checkdirexist.text", "FileExist");
    testsupport::WriteHostFile(machine.Host('F') + "/tovr/launchmd5.txt", "a.txt:x\n");
    testsupport::WriteHostFile(machine.Host('G') + "/tovr/launchmd5.txt", "a.txt:x\n");
    Record(kKey, platform::kRegSz, platform::RegistryTextBytes(L"D:\\tovr\\"));
    const InstallPlace place = FindInstallPlace(L"tovr");
    EXPECT_EQ(place.dir, L"G:\\tovr\\");
    EXPECT_TRUE(place.found);
    EXPECT_EQ(place.problem, L"the recorded folder D:\\tovr\\ cannot be written");
    EXPECT_EQ(Recorded(kKey), L"G:\\tovr\\");
    // Entries of a read-only folder cannot be deleted on POSIX systems, so the folder is made
    // writable again before the sandbox goes.
    ASSERT_TRUE(platform::SetFileReadOnly(L"D:\\tovr", false));
}

// D: has room, but its tovr folder refuses files, so the new choice passes over it and takes C:.
// No game was found anywhere, hence found is false while problem names the reason.
TEST(FindInstallPlace, UnwritableRecordedFolderWithoutAnotherInstallGoesAnewElsewhere) {
    Machine machine({"C:fixed:100G", "D:fixed:10G"});
    Record(kKey, platform::kRegSz, platform::RegistryTextBytes(L"D:\\tovr\\"));
    Sandbox::Made(machine.Host('D') + "/tovr");
    ASSERT_TRUE(platform::SetFileReadOnly(L"D:\\tovr", true));
    const InstallPlace place = FindInstallPlace(L"tovr");
    EXPECT_EQ(place.dir, L"C:\\tovr\\");
    EXPECT_FALSE(place.found);
    EXPECT_EQ(place.problem, L"the recorded folder D:\\tovr\\ cannot be written");
    EXPECT_FALSE(fs::exists(machine.Host('D') + "/tovr/checkdirexist.text"));
    EXPECT_EQ(Recorded(kKey), L"C:\\tovr\\");
    ASSERT_TRUE(platform::SetFileReadOnly(L"D:\\tovr", false));
}

#endif

TEST(GetInstallDir, RecordWithoutColonIsReplaced) {
    DataDriveMachine machine;
    Record(kKey, platform::kRegSz, platform::RegistryTextBytes(L"tovr\\"));
    EXPECT_EQ(GetInstallDir(L"tovr"), L"D:\\tovr\\");
    EXPECT_EQ(Recorded(kKey), L"D:\\tovr\\");
}

TEST(FindInstallPlace, RecordOnAMissingDriveGoesAnewAndSaysWhy) {
    DataDriveMachine machine;
    Record(kKey, platform::kRegSz, platform::RegistryTextBytes(L"Q:\\tovr\\"));
    MessageBoxRecorder boxes;
    const InstallPlace place = FindInstallPlace(L"tovr");
    EXPECT_EQ(place.dir, L"D:\\tovr\\");
    // No game lies on D:, so this is a new installation; problem alone sets it apart from a first
    // run.
    EXPECT_FALSE(place.found);
    EXPECT_EQ(place.problem,
              L"the recorded folder Q:\\tovr\\ is on drive Q:, which this computer does not have");
    EXPECT_EQ(Recorded(kKey), L"D:\\tovr\\");
    EXPECT_EQ(ReadHostFile(machine.Host('D') + "/tovr/checkdirexist.text"), "FileExist");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// On both systems: the record points nowhere or is damaged, and the game is on D:.
TEST(FindInstallPlace, RecordPointingNowhereOrDamagedFindsTheGame) {
    // The second record is the UTF-16 text "D:" without its terminating zero, which counts as
    // damaged.
    for (const auto& bytes : {platform::RegistryTextBytes(L"Q:\\tovr\\"),
                              std::vector<uint8_t>{'D', 0, ':', 0}}) {
        // Made inside the loop, so the second round starts without the game files and the record
        // of the first.
        DataDriveMachine machine;
        testsupport::WriteHostFile(machine.Host('D') + "/tovr/launchmd5.txt", "a.txt:x\n");
        Record(kKey, platform::kRegSz, bytes);
        const InstallPlace place = FindInstallPlace(L"tovr");
        EXPECT_EQ(place.dir, L"D:\\tovr\\");
        EXPECT_TRUE(place.found);
        EXPECT_FALSE(place.problem.empty());
        EXPECT_EQ(Recorded(kKey), L"D:\\tovr\\");
    }
}

// A missing record is no problem to report, unlike a damaged one: found is true and problem stays
// empty. The search runs for the given folder name and restores the record in that name's subkey.
TEST(FindInstallPlace, LostRecordFindsTheGame) {
    DataDriveMachine machine;
    testsupport::WriteHostFile(machine.Host('D') + "/abc/launchmd5.txt", "a.txt:x\n");
    const InstallPlace place = FindInstallPlace(L"abc");
    EXPECT_EQ(place.dir, L"D:\\abc\\");
    EXPECT_TRUE(place.found);
    EXPECT_TRUE(place.problem.empty());
    EXPECT_EQ(Recorded(L"Software\\PLOK\\Varnoq\\abc"), L"D:\\abc\\");
}

TEST(GetInstallDir, RecordedFolderIsCreatedWhenMissing) {
    // Used whatever the drive's kind and room; on Windows the choice would be D:\tovr.
#ifdef _WIN32
    DataDriveMachine machine;
#else
    // Neither drive would be chosen anew, C: being too small and D: removable, so the answer can
    // come only from the record.
    Machine machine({"C:fixed:1G", "D:removable:1G"});
#endif
    Record(kKey, platform::kRegSz, platform::RegistryTextBytes(L"D:\\games\\tovr\\"));
    EXPECT_EQ(GetInstallDir(L"tovr"), L"D:\\games\\tovr\\");
    EXPECT_EQ(ReadHostFile(machine.Host('D') + "/games/tovr/checkdirexist.text"), "FileExist");
}

#ifndef _WIN32 // a read-only folder takes new files on Windows; the registry store is a setting
TEST(GetInstallDir, UnwritableRegistryStillInstalls) {
    Machine machine({"C:fixed:100G", "D:fixed:10G"});
    const std::string notAFolder = machine.box / "registry-file";
    testsupport::WriteHostFile(notAFolder, "x");
    testsupport::EnvScope registry("VARNOQ_REGISTRY", notAFolder);
    MessageBoxRecorder boxes;
    EXPECT_EQ(GetInstallDir(L"tovr"), L"D:\\tovr\\");
    // Failing to record is reported but does not stop the installation: the folder is still
    // returned and probed.
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{kNoRights});
    EXPECT_TRUE(fs::is_regular_file(machine.Host('D') + "/tovr/checkdirexist.text"));
}

#endif

// Low byte first, as the registry holds UTF-16 text: U+6E38 becomes 0x38 0x6E. No zero is added,
// so callers append one or leave it out to make a badly formed value.
std::vector<uint8_t> Utf16Bytes(const std::u16string& units) {
    std::vector<uint8_t> bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

struct ValueCase {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> bytes;
    std::wstring expected;
};

TEST(ReadInstallPath, OnlyAWellFormedTextValueCounts) {
    const std::u16string path = u"D:\\tovr\\";
    // Eight characters and the zero make 18 bytes; the extra byte makes 19, which is no whole
    // number of UTF-16 units.
    std::vector<uint8_t> odd = Utf16Bytes(path + u'\0');
    odd.push_back(0);
    const std::u16string fits(259, u'x'); // 520 bytes with its zero
    const std::u16string over(260, u'x'); // 522 bytes
    // An empty answer stands for each kind of refusal. The limit of 520 bytes includes the zero,
    // so 259 characters fit and 260 do not. A text ends at its first zero, so "D:\a", zero, "b"
    // reads as "D:\a".
    const ValueCase cases[] = {
        {"REG_SZ", platform::kRegSz, Utf16Bytes(path + u'\0'), L"D:\\tovr\\"},
        {"REG_EXPAND_SZ", platform::kRegExpandSz, Utf16Bytes(path + u'\0'), L"D:\\tovr\\"},
        {"REG_BINARY", platform::kRegBinary, Utf16Bytes(path + u'\0'), L""},
        {"REG_DWORD", platform::kRegDword, {1, 0, 0, 0}, L""},
        {"odd size", platform::kRegSz, odd, L""},
        {"no terminating zero", platform::kRegSz, Utf16Bytes(path), L""},
        {"empty", platform::kRegSz, {}, L""},
        {"just the zero", platform::kRegSz, {0, 0}, L""},
        {"520 bytes", platform::kRegSz, Utf16Bytes(fits + u'\0'), std::wstring(259, L'x')},
        {"over 520 bytes", platform::kRegSz, Utf16Bytes(over + u'\0'), L""},
        {"inner zero", platform::kRegSz,
         Utf16Bytes(u"D:\\a" + std::u16string(1, u'\0') + u"b" + u'\0'), L"D:\\a"},
        {"non-ASCII", platform::kRegSz, Utf16Bytes(u"D:\\游戏\\" + std::u16string(1, u'\0')),
         L"D:\\游戏\\"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        Record(kKey, c.type, c.bytes);
        EXPECT_EQ(ReadInstallPath(L"tovr"), c.expected);
    }
}

TEST(ReadInstallPath, MissingKeyOrValueIsEmpty) {
    Sandbox box;
    EXPECT_EQ(ReadInstallPath(L"tovr"), L"");
    platform::RegistryKey key;
    ASSERT_EQ(key.Create(kKey), 0);
    EXPECT_EQ(ReadInstallPath(L"tovr"), L"");
    EXPECT_EQ(ReadInstallPath(L"abc"), L"");
}

TEST(WriteInstallPath, StoresTheTextWithItsZero) {
    Sandbox box;
    WriteInstallPath(L"E:\\游戏\\", L"abc");
    platform::RegistryKey key;
    ASSERT_EQ(key.Open(L"Software\\PLOK\\Varnoq\\abc"), 0);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(key.QueryValue(L"Path", type, data, 520), 0);
    EXPECT_EQ(type, platform::kRegSz);
    // The zero is joined as a string of its own, because a literal handed over as a pointer ends
    // at its first zero.
    EXPECT_EQ(data, Utf16Bytes(u"E:\\游戏\\" + std::u16string(1, u'\0')));
}

} // namespace

// A configuration without Path would name the drive root itself, where the cleaning
// steps then run: it installs into the default folder instead.
TEST(GetInstallDir, EmptyFolderNameInstallsIntoTheDefaultFolder) {
    DataDriveMachine machine;
    EXPECT_EQ(InstallFolderName(L""), L"tovr");
    EXPECT_EQ(InstallFolderName(L"abc"), L"abc");
    EXPECT_EQ(GetInstallDir(L""), L"D:\\tovr\\");
    EXPECT_EQ(Recorded(kKey), L"D:\\tovr\\");
    EXPECT_EQ(ReadHostFile(machine.Host('D') + "/tovr/checkdirexist.text"), "FileExist");
    // The probe file must not land in the drive root, which an empty name joined to the drive
    // would give.
    EXPECT_FALSE(fs::exists(machine.Host('D') + "/checkdirexist.text"));
}
