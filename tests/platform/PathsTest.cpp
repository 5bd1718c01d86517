/*
 * Checks the translation of paths both ways: ToHostPath from Windows form to host form,
 * FromHostPath back again. Drive letters are mapped to temporary folders through the environment,
 * so the expected values are built from those folders at run time. ToHostPath also looks at the
 * disk to find the existing spelling of a name, which is why the tests make, rename and remove
 * files directly on the host between calls.
 */
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/platform/MachineScope.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::WriteHostFile;

TEST(Paths, MapsWindowsFormToHost) {
    MachineScope machine;
    const std::string c = machine.C();
    const std::string d = machine.D();
    // Runs of either slash count as one and a trailing one is dropped, so d:/tovr//x/ ends in
    // /tovr/x. D:tovr is taken from the drive's root, a path without a drive from the host's root
    // or left relative, and an unmapped drive such as Q: gives an empty string.
    struct Case {
        std::wstring windows;
        std::string host;
    } cases[] = {
        {L"C:", c},
        {L"C:\\", c},
        {L"c:\\", c},
        {L"D:\\tovr\\launchmd5.txt", d + "/tovr/launchmd5.txt"},
        {L"D:\\tovr\\\\launchmd5.txt", d + "/tovr/launchmd5.txt"},
        {L"d:/tovr//x/", d + "/tovr/x"},
        {L"D:tovr", d + "/tovr"},
        {L"\\usr\\lib", "/usr/lib"},
        {L"/usr//lib", "/usr/lib"},
        {L"\\", "/"},
        {L"a\\b\\\\c", "a/b/c"},
        {L"Q:\\tovr\\", ""},
        {L"", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(ToHostPath(test.windows), test.host)
            << std::string(test.windows.begin(), test.windows.end());
}

TEST(Paths, FollowsExistingSpellingWithoutRegardToCase) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/Tovr/Data/File.TXT", "x");
    const std::string d = machine.D();
    // Existing components take the host's spelling; the first missing one and all
    // after it are kept as written.
    EXPECT_EQ(ToHostPath(L"D:\\tovr\\data\\file.txt"), d + "/Tovr/Data/File.TXT");
    // TOVR and DATA are found as Tovr and Data; "new" is missing, so Sub.txt after it is kept as
    // written.
    EXPECT_EQ(ToHostPath(L"D:\\TOVR\\DATA\\new\\Sub.txt"), d + "/Tovr/Data/new/Sub.txt");
    EXPECT_EQ(ToHostPath(L"D:\\tovr\\Data\\File.TXT"), d + "/Tovr/Data/File.TXT");
}

TEST(Paths, ExactSpellingWinsWhenSeveralMatch) {
    MachineScope machine;
    // Needs a host file system that tells case apart; otherwise the second write would land in the
    // first file.
    WriteHostFile(machine.D() + "/abc", "1");
    WriteHostFile(machine.D() + "/ABC", "2");
    EXPECT_EQ(ToHostPath(L"D:\\abc"), machine.D() + "/abc");
    EXPECT_EQ(ToHostPath(L"D:\\ABC"), machine.D() + "/ABC");
    // Neither name matches exactly, so order decides: 'A' (0x41) comes before 'a' (0x61).
    EXPECT_EQ(ToHostPath(L"D:\\Abc"), machine.D() + "/ABC"); // first in byte order
}

// The names of a folder looked through are kept between lookups; what other programs
// make, remove or rename there in the meantime, and a folder put in the place of
// another, are seen by the next lookup as a fresh look through the folder would see them.
TEST(Paths, OtherSpellingsFollowChangesMadeByOthersBetweenLookups) {
    MachineScope machine;
    const std::string d = machine.D();
    WriteHostFile(d + "/game/Other.bin", "o");
    // This miss must not be remembered as final: the same question has to find FILE.BIN three
    // lines on.
    EXPECT_EQ(ToHostPath(L"D:\\game\\file.bin"), d + "/game/file.bin"); // none yet
    std::filesystem::create_directories(d + "/game");
    WriteHostFile(d + "/game/FILE.BIN", "made by another program");
    EXPECT_EQ(ToHostPath(L"D:\\game\\file.bin"), d + "/game/FILE.BIN");
    WriteHostFile(d + "/game/File.bin", "a second spelling, first in byte order");
    // Both spellings match now, and FILE.BIN still wins because 'I' (0x49) sorts before 'i'
    // (0x69).
    EXPECT_EQ(ToHostPath(L"D:\\game\\file.bin"), d + "/game/FILE.BIN");
    std::filesystem::remove(d + "/game/FILE.BIN");
    EXPECT_EQ(ToHostPath(L"D:\\game\\file.bin"), d + "/game/File.bin");
    std::filesystem::rename(d + "/game/File.bin", d + "/game/Renamed.bin");
    // No spelling of file.bin is left, so the name comes back as it was asked for.
    EXPECT_EQ(ToHostPath(L"D:\\game\\file.bin"), d + "/game/file.bin");
    EXPECT_EQ(ToHostPath(L"D:\\game\\renamed.BIN"), d + "/game/Renamed.bin");
    std::filesystem::create_directory(d + "/game/Sub");
    EXPECT_EQ(ToHostPath(L"D:\\game\\sub\\x.txt"), d + "/game/Sub/x.txt");

    // The folder itself goes and another takes its place: its own names answer.
    std::filesystem::rename(d + "/game", d + "/game-old");
    WriteHostFile(d + "/game/NEW.bin", "n");
    // Renamed.bin went away with game-old. Names kept under the path alone would still answer with
    // it.
    EXPECT_EQ(ToHostPath(L"D:\\game\\renamed.bin"), d + "/game/renamed.bin");
    EXPECT_EQ(ToHostPath(L"D:\\game\\new.bin"), d + "/game/NEW.bin");
    // A folder made right after another was removed can get the same inode number, so path and
    // inode together do not prove that it is the same folder.
    std::filesystem::remove_all(d + "/game");
    std::filesystem::create_directories(d + "/game");
    EXPECT_EQ(ToHostPath(L"D:\\game\\new.bin"), d + "/game/new.bin");
    WriteHostFile(d + "/game/New.Bin", "again");
    EXPECT_EQ(ToHostPath(L"D:\\game\\new.bin"), d + "/game/New.Bin");
}

// Many folders looked through in turn (more than are kept) still answer exactly.
TEST(Paths, OtherSpellingsInManyFolders) {
    MachineScope machine;
    const std::string d = machine.D();
    for (int i = 0; i < 300; ++i)
        WriteHostFile(d + "/f" + std::to_string(i) + "/Name.TXT", "x");
    // The second round returns to each folder after 299 others, when names dropped to make room
    // have to be read again.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i) {
            const std::wstring folder = L"D:\\f" + std::to_wstring(i) + L"\\";
            ASSERT_EQ(ToHostPath(folder + L"name.txt"), d + "/f" + std::to_string(i) + "/Name.TXT");
            // A name that is not there must come back as written, whether or not the folder's
            // names were still kept.
            ASSERT_EQ(ToHostPath(folder + L"other.txt"),
                      d + "/f" + std::to_string(i) + "/other.txt");
        }
}

namespace {
// The expected form of a host path outside every drive: only the slashes turn. It is computed
// because the temporary folder's name is not fixed.
std::wstring Rooted(const std::string& host) {
    std::wstring result = FromUtf8(host);
    for (wchar_t& c : result)
        if (c == L'/')
            c = L'\\';
    return result;
}
} // namespace

TEST(Paths, HandsHostPathsBackInWindowsForm) {
    MachineScope machine;
    struct Case {
        std::string host;
        std::wstring windows;
    } cases[] = {
        {machine.C(), L"C:\\"},
        {machine.C() + "/", L"C:\\"},
        {machine.D() + "/tovr/x.txt", L"D:\\tovr\\x.txt"},
        {machine.D() + "//tovr//", L"D:\\tovr"},
        {machine.D() + "x/y", Rooted(machine.D() + "x/y")}, // a sibling, not inside D:
        {"/usr/bin/env", L"\\usr\\bin\\env"},
        {"/", L"\\"},
        {"rel/a", L"rel\\a"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(FromHostPath(test.host), test.windows) << test.host;
}

TEST(Paths, NestedDriveFolderGivesTheInnerDrive) {
    testsupport::TempDir root;
    testsupport::EnvScope drives("VARNOQ_DRIVES",
                                 "C=" + root.Path() + ":fixed;E=" + root.Path() + "/games:fixed");
    // This path lies below both drive folders. C: is listed first, so taking the first match would
    // give C:\games\a; the deeper folder has to win.
    EXPECT_EQ(FromHostPath(root / "games/a"), L"E:\\a");
    EXPECT_EQ(FromHostPath(root / "other"), L"C:\\other");
}

TEST(Paths, RelativeTextFollowsTheCurrentFolder) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/Sub/File.txt", "x");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(machine.D().c_str()), 0);
    // The result stays relative, but its spelling is looked up in the current folder: sub becomes
    // Sub. A failed EXPECT still goes on to the line that changes back.
    EXPECT_EQ(ToHostPath(L"sub\\file.txt"), "Sub/File.txt");
    // The current folder belongs to the whole process, so later tests would otherwise start in
    // this one.
    ASSERT_EQ(chdir(old), 0);
}
