/*
 * Checks how the VARNOQ_DRIVES setting becomes a table of drives, and how questions about a single
 * root are answered from that table. Each test puts its own setting in place through EnvScope
 * before it asks, so the order matters: a later scope in the same test changes what the next call
 * sees. Nothing is handed from test to test.
 */
#include "platform/Drives.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::EnvScope;
using testsupport::TempDir;

TEST(Drives, DefaultIsTheHomeFolderAsFixedSystemDrive) {
    EnvScope drives("VARNOQ_DRIVES", "", true);
    // The trailing slash is there to be dropped: hostDir comes back as "/home/someone".
    EnvScope home("HOME", "/home/someone/");
    const std::vector<Drive> table = DriveTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].letter, L'C');
    EXPECT_EQ(table[0].hostDir, "/home/someone");
    EXPECT_EQ(table[0].kind, DriveKind::Fixed);
    EXPECT_FALSE(table[0].fixedFreeBytes);
}

TEST(Drives, ParsesTheSettingAndIgnoresGarbage) {
    EnvScope drives("VARNOQ_DRIVES",
                    "e=/media/usb/:removable;D=/mnt/games:fixed:10G;"
                    "C=/srv/c:fixed:3;A=/mnt/a:b:remote:512k;"
                    "F=relative:fixed;G=/x:floppy;H=/x;I=/x:fixed:12Q;J=/x:fixed:;"
                    "K:/x:fixed;;=;LL=/x:fixed;M=/m:cdrom:99999999999999999999;R=/ram:ramdisk:1T");
    const std::vector<Drive> table = DriveTable();
    std::wstring letters;
    for (const Drive& drive : table)
        letters += drive.letter;
    // The table is sorted by letter, not by place in the setting, and "e" is raised to "E". The
    // indexes below rely on that order.
    EXPECT_EQ(letters, L"ACDER");
    EXPECT_EQ(table[0].hostDir, "/mnt/a:b"); // a folder may hold a colon
    EXPECT_EQ(table[0].kind, DriveKind::Remote);
    EXPECT_EQ(table[0].fixedFreeBytes, 512u * 1024);
    EXPECT_EQ(table[1].hostDir, "/srv/c"); // replaces the default C:
    EXPECT_EQ(table[1].fixedFreeBytes, 3u);
    EXPECT_EQ(table[2].fixedFreeBytes, 10ull << 30);
    EXPECT_EQ(table[3].hostDir, "/media/usb");
    EXPECT_EQ(table[3].kind, DriveKind::Removable);
    EXPECT_FALSE(table[3].fixedFreeBytes);
    EXPECT_EQ(table[4].fixedFreeBytes, 1ull << 40);

    const std::vector<std::wstring> roots = LogicalDriveRoots();
    EXPECT_EQ(roots, (std::vector<std::wstring>{L"A:\\", L"C:\\", L"D:\\", L"E:\\", L"R:\\"}));
}

TEST(Drives, KindAndFreeSpaceOfARoot) {
    TempDir dir;
    EnvScope drives("VARNOQ_DRIVES", "C=" + dir.Path() +
                                         ":fixed;D=/nowhere/at/all:remote:4G;"
                                         "E=" +
                                         dir.Path() + ":removable");
    EXPECT_EQ(GetDriveKind(L"C:\\"), DriveKind::Fixed);
    EXPECT_EQ(GetDriveKind(L"d:\\"), DriveKind::Remote);
    EXPECT_EQ(GetDriveKind(L"E:"), DriveKind::Removable);
    EXPECT_EQ(GetDriveKind(L"Q:\\"), DriveKind::NoRootDir);
    EXPECT_EQ(GetDriveKind(L"nonsense"), DriveKind::NoRootDir);
    EXPECT_EQ(GetDriveKind(L"C:\\folder"), DriveKind::NoRootDir);

    uint64_t free = 0;
    // The folder of D: does not exist, so the answer can only be the size in the setting: 4G is 4
    // << 30, or 4294967296.
    EXPECT_TRUE(GetFreeBytesAvailable(L"D:\\", free));
    EXPECT_EQ(free, 4ull << 30);
    free = 0;
    EXPECT_TRUE(GetFreeBytesAvailable(L"C:\\", free)); // read live
    EXPECT_GT(free, 0u);
    EXPECT_FALSE(GetFreeBytesAvailable(L"Q:\\", free));
    EnvScope missing("VARNOQ_DRIVES", "C=/nowhere/at/all:fixed");
    EXPECT_FALSE(GetFreeBytesAvailable(L"C:\\", free));
}
