#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/platform/MachineScope.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::WriteHostFile;

TEST(Paths, MapsWindowsFormToHost) {
    MachineScope machine;
    const std::string c = machine.C();
    const std::string d = machine.D();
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
    EXPECT_EQ(ToHostPath(L"D:\\TOVR\\DATA\\new\\Sub.txt"), d + "/Tovr/Data/new/Sub.txt");
    EXPECT_EQ(ToHostPath(L"D:\\tovr\\Data\\File.TXT"), d + "/Tovr/Data/File.TXT");
}

TEST(Paths, ExactSpellingWinsWhenSeveralMatch) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/abc", "1");
    WriteHostFile(machine.D() + "/ABC", "2");
    EXPECT_EQ(ToHostPath(L"D:\\abc"), machine.D() + "/abc");
    EXPECT_EQ(ToHostPath(L"D:\\ABC"), machine.D() + "/ABC");
    EXPECT_EQ(ToHostPath(L"D:\\Abc"), machine.D() + "/ABC"); // first in byte order
}

namespace {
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
    EXPECT_EQ(FromHostPath(root / "games/a"), L"E:\\a");
    EXPECT_EQ(FromHostPath(root / "other"), L"C:\\other");
}

TEST(Paths, RelativeTextFollowsTheCurrentFolder) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/Sub/File.txt", "x");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(machine.D().c_str()), 0);
    EXPECT_EQ(ToHostPath(L"sub\\file.txt"), "Sub/File.txt");
    ASSERT_EQ(chdir(old), 0);
}
