/*
 * Checks the environment as Windows code would ask for it: host paths come back with drive letters
 * and backslashes, and a temp folder is provided when TMP is absent. MachineScope supplies the
 * folders behind C: and D:, and EnvScope sets the variables on top of it, so the machine has to be
 * made first. Where a folder on disk is involved, the tests look at it with plain system calls
 * instead of trusting the returned value.
 */
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "tests/platform/MachineScope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::EnvScope;

TEST(Environment, TmpSettingIsHandedBackInWindowsForm) {
    MachineScope machine;
    std::wstring value;
    {
        EnvScope tmp("TMP", machine.D() + "/temp");
        ASSERT_TRUE(GetEnvironmentValue(L"TMP", value));
        EXPECT_EQ(value, L"D:\\temp");
        // The value has to survive the way back: with a file name appended it must lead to the
        // same host file.
        EXPECT_EQ(ToHostPath(value + L"\\tovr_log.txt"), machine.D() + "/temp/tovr_log.txt");
    }
    {
        EnvScope tmp("TMP", "/var/tmp");
        ASSERT_TRUE(GetEnvironmentValue(L"tmp", value));
        // No drive holds /var/tmp, so the path keeps its root and gets backslashes but no letter.
        EXPECT_EQ(value, L"\\var\\tmp");
    }
    {
        EnvScope tmp("TMP", "X:\\temp");
        ASSERT_TRUE(GetEnvironmentValue(L"TMP", value));
        EXPECT_EQ(value, L"X:\\temp");
    }
}

TEST(Environment, WithoutTmpAPrivateFolderInTheCache) {
    MachineScope machine;
    EnvScope tmp("TMP", "", true);
    EnvScope cache("XDG_CACHE_HOME", machine.D() + "/cache");
    const std::string folder = machine.D() + "/cache/varnoq/tmp";
    std::wstring value;
    ASSERT_TRUE(GetEnvironmentValue(L"TMP", value));
    EXPECT_EQ(value, L"D:\\cache\\varnoq\\tmp");
    struct stat st {};
    // Nothing above made this folder; asking for TMP did.
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so none of them may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A folder that others could enter is closed again.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_TRUE(GetEnvironmentValue(L"TMP", value));
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(Environment, RefusesATempFolderThatIsALinkOrNotOurs) {
    MachineScope machine;
    EnvScope tmp("TMP", "", true);
    EnvScope cache("XDG_CACHE_HOME", machine.D() + "/cache");
    testsupport::WriteHostFile(machine.D() + "/elsewhere/.keep", "");
    // The .keep file brings cache/varnoq into being, which the symlink below needs as its parent.
    testsupport::WriteHostFile(machine.D() + "/cache/varnoq/.keep", "");
    ASSERT_EQ(
        symlink((machine.D() + "/elsewhere").c_str(), (machine.D() + "/cache/varnoq/tmp").c_str()),
        0);
    std::wstring value;
    EXPECT_FALSE(GetEnvironmentValue(L"TMP", value));

    // Giving a folder to another user takes root, so this half is skipped for others. The new
    // folder has mode 0700 and is no link, which leaves its owner as the only reason to refuse it.
    if (geteuid() == 0) {
        ASSERT_EQ(unlink((machine.D() + "/cache/varnoq/tmp").c_str()), 0);
        ASSERT_EQ(mkdir((machine.D() + "/cache/varnoq/tmp").c_str(), 0700), 0);
        ASSERT_EQ(chown((machine.D() + "/cache/varnoq/tmp").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(GetEnvironmentValue(L"TMP", value));
    }
}

TEST(Environment, SystemDriveProfileAndOtherNames) {
    MachineScope machine;
    std::wstring value;
    ASSERT_TRUE(GetEnvironmentValue(L"SystemDrive", value));
    EXPECT_EQ(value, L"C:");

    EnvScope home("HOME", machine.C());
    EXPECT_EQ(GetProfileFolder(), L"C:"); // callers append "\Desktop\..."
    EnvScope otherHome("HOME", machine.D() + "/users/me");
    EXPECT_EQ(GetProfileFolder(), L"D:\\users\\me");

    EnvScope some("VARNOQ_SOME_SETTING", "abc\xe4\xb8\xad");
    ASSERT_TRUE(GetEnvironmentValue(L"VARNOQ_SOME_SETTING", value));
    // The last three bytes are one character in UTF-8, so the result has four characters, not six.
    EXPECT_EQ(value, L"abc\u4e2d");
    EnvScope gone("VARNOQ_SOME_SETTING", "", true);
    EXPECT_FALSE(GetEnvironmentValue(L"VARNOQ_SOME_SETTING", value));
}
