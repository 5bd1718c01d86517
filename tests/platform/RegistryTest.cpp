/*
 * Checks the registry wrapper by writing values through one RegistryKey and reading them back,
 * through the same key or one opened later. Tests that reach the store declare the machine first,
 * so that their keys land in a store of their own. The Linux-only tests also go behind the
 * wrapper: they find a key's values file on disk, damage, block or protect it, and look at what
 * the key then answers. Results are Windows error numbers: 0 is success, 2 not found, 5 access
 * denied and 234 more data.
 */
#include "platform/Registry.h"
#include "tests/platform/MachineScope.h"
#include "tests/support/Win32TestMachine.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

using namespace platform;

namespace {

// A registry of the test's own: on Windows HKEY_CURRENT_USER redirected to a fresh key,
// on Linux a machine whose stand-in store is a fresh folder.
#ifdef _WIN32
using RegistryMachine = testsupport::RegistryOverride;
#else
using RegistryMachine = platformtest::MachineScope;
using platformtest::MachineScope;
#endif

// Copies the characters as single bytes and adds no terminating zero, unlike RegistryTextBytes.
std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

#ifndef _WIN32
// The one values file of a key (the store keeps one folder per key).
std::string ValuesFileOf(const std::string& folder) {
    // Stays empty when the folder cannot be opened or holds no regular file, which callers test
    // for. Were there several files, the last one listed would win.
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        // The listing also holds "." and ".." and the folders of subkeys; the type check passes
        // over them.
        while (const dirent* entry = readdir(dir))
            if (entry->d_type == DT_REG)
                found = folder + "/" + entry->d_name;
        closedir(dir);
    }
    return found;
}

#endif

} // namespace

TEST(Registry, TextBytesAreUtf16WithTerminatingZero) {
    // Three characters and the zero make four units of two bytes, low byte first: 8 bytes.
    EXPECT_EQ(RegistryTextBytes(L"D:\\"), (std::vector<uint8_t>{'D', 0, ':', 0, '\\', 0, 0, 0}));
    EXPECT_EQ(RegistryTextBytes(L"\u4e2d"), (std::vector<uint8_t>{0x2d, 0x4e, 0, 0}));
    // Beyond U+FFFF a character takes two units. 0x1F600 less 0x10000 is 0xF600; its upper ten
    // bits give 0xD83D and its lower ten 0xDE00.
    EXPECT_EQ(RegistryTextBytes(L"\U0001F600"),
              (std::vector<uint8_t>{0x3d, 0xd8, 0x00, 0xde, 0, 0}));
}

TEST(Registry, ValuesKeepTypeAndBytesAcrossOpens) {
    RegistryMachine machine;
    RegistryKey key;
    // Open never makes a key: on a fresh store it answers 2 and the object stays closed.
    EXPECT_EQ(key.Open(L"Software\\PLOK\\Varnoq"), 2);
    EXPECT_FALSE(key.IsOpen());
    ASSERT_EQ(key.Create(L"Software\\PLOK\\Varnoq\\abc"), 0);
    const std::vector<uint8_t> binary = {0, 1, 2, 0xff, '\n', ':', 0};
    EXPECT_EQ(key.SetValue(L"Path", kRegSz, RegistryTextBytes(L"D:\\abc\\")), 0);
    EXPECT_EQ(key.SetValue(L"Blob", kRegBinary, binary), 0);
    // A value without data is still a value; reading it must succeed with size 0, not report it
    // missing.
    EXPECT_EQ(key.SetValue(L"Empty", kRegExpandSz, {}), 0);
    // The empty name is the key's default value, which Windows allows beside the named ones.
    EXPECT_EQ(key.SetValue(L"", kRegDword, {1, 0, 0, 0}), 0);
    EXPECT_EQ(key.SetValue(L"blob", kRegBinary, Bytes("x")), 0); // same value, other case
    key.Close();

    // Keys and value names are matched without regard to case, as on Windows.
    RegistryKey again;
    ASSERT_EQ(again.Open(L"software\\plok\\VARNOQ\\ABC"), 0);
    EXPECT_EQ(RegistryKey().Open(L"Software\\PLOK\\Varnoq"), 0); // parents were created
    struct Case {
        std::wstring name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        {L"PATH", kRegSz, RegistryTextBytes(L"D:\\abc\\")},
        {L"BLOB", kRegBinary, Bytes("x")},
        {L"Empty", kRegExpandSz, {}},
        {L"", kRegDword, {1, 0, 0, 0}},
    };
    for (const Case& test : cases) {
        // No case expects type 99, so a query that succeeds without setting the type is noticed.
        uint32_t type = 99;
        std::vector<uint8_t> data;
        size_t required = 0;
        // 520 is the most bytes the caller accepts; required receives the stored size on success
        // as well.
        EXPECT_EQ(again.QueryValue(test.name, type, data, 520, &required), 0);
        EXPECT_EQ(type, test.type);
        EXPECT_EQ(data, test.data);
        EXPECT_EQ(required, test.data.size());
    }
    EXPECT_EQ(again.DeleteValue(L"blob"), 0);
    // The second delete finds nothing and has to say so.
    EXPECT_EQ(again.DeleteValue(L"blob"), 2);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(again.QueryValue(L"Blob", type, data, 520), 2);
    EXPECT_EQ(again.QueryValue(L"Missing", type, data, 520), 2);
}

TEST(Registry, SmallBufferGivesMoreDataWithTheStoredSize) {
    RegistryMachine machine;
    RegistryKey key;
    ASSERT_EQ(key.Create(L"Software\\PLOK\\Varnoq"), 0);
    // 600 bytes exceed the limit of 520 used below. They also lack a terminating zero, and must
    // come back as they are although the type is text.
    const std::vector<uint8_t> big(600, 'a');
    ASSERT_EQ(key.SetValue(L"Path", kRegSz, big), 0);
    uint32_t type = 0;
    std::vector<uint8_t> data = {1};
    size_t required = 0;
    // The refusal still reports type and stored size, so a caller can ask again with enough room.
    EXPECT_EQ(key.QueryValue(L"Path", type, data, 520, &required), 234);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(required, 600u);
    // A limit equal to the stored size is enough.
    EXPECT_EQ(key.QueryValue(L"Path", type, data, 600, &required), 0);
    EXPECT_EQ(data, big);
}

// The key was never opened, so no machine is needed. Only failure is asked for, not a particular
// error number.
TEST(Registry, ClosedKeyRefusesEverything) {
    RegistryKey key;
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_NE(key.QueryValue(L"Path", type, data, 520), 0);
    EXPECT_NE(key.SetValue(L"Path", kRegSz, {}), 0);
}

#ifndef _WIN32 // the stand-in's store files
TEST(Registry, DamagedStoreFileReadsAsMissingValues) {
    MachineScope machine;
    RegistryKey key;
    ASSERT_EQ(key.Create(L"Software\\PLOK\\Varnoq"), 0);
    ASSERT_EQ(key.SetValue(L"Path", kRegSz, RegistryTextBytes(L"D:\\tovr\\")), 0);
    // Each part of the key's path is a folder in lower case, which is how differently written
    // names meet in one place.
    const std::string folder = machine.Root() + "/registry/software/plok/varnoq";
    const std::string file = ValuesFileOf(folder);
    ASSERT_FALSE(file.empty());
    // Kept as the starting point for the two contents below that are damaged versions of a valid
    // file.
    const std::string good = testsupport::ReadHostFile(file);

    const std::string utf16 = std::string("\xff\xfe", 2) + std::string("P\0a\0t\0h\0", 8);
    // From an empty file through binary bytes, UTF-16, half a file and a valid file with broken
    // lines added, to a number too large for 32 bits (99999999999). Texts with zero bytes carry
    // their length, or they would be cut at the first one.
    const std::string damaged[] = {
        "",
        std::string("\0\1\2\3garbage\xff", 12),
        utf16,
        good.substr(0, good.size() / 2),
        good + "zz:1:00\n" + std::string(100000, 'x') + "\n:notanumber:\n41:1:4\n",
        "varnoq-registry 1\n50617468:99999999999:00\n",
    };
    for (const std::string& content : damaged) {
        testsupport::WriteHostFile(file, content);
        uint32_t type = 0;
        std::vector<uint8_t> data;
        const long result = key.QueryValue(L"Path", type, data, 520);
        // Damage may cost the value or leave it readable, depending on where it lies. Any other
        // error, or a value with other bytes than the original, is a failure.
        EXPECT_TRUE(result == 0 || result == 2) << result;
        if (result == 0) {
            EXPECT_EQ(data, RegistryTextBytes(L"D:\\tovr\\"));
        }
        // A write repairs the store.
        EXPECT_EQ(key.SetValue(L"Other", kRegSz, RegistryTextBytes(L"x")), 0);
        EXPECT_EQ(key.QueryValue(L"Other", type, data, 520), 0);
    }

    // A folder where the values file should be: values missing, writes fail cleanly.
    ASSERT_EQ(unlink(file.c_str()), 0);
    // With a folder under the file's name, the file can be neither read nor replaced by a rename.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(key.QueryValue(L"Path", type, data, 520), 2);
    EXPECT_NE(key.SetValue(L"Path", kRegSz, {}), 0);
}

TEST(Registry, WriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    MachineScope machine;
    RegistryKey key;
    ASSERT_EQ(key.Create(L"Software\\PLOK\\Varnoq"), 0);
    ASSERT_EQ(key.SetValue(L"Path", kRegSz, RegistryTextBytes(L"D:\\tovr\\")), 0);
    const std::string folder = machine.Root() + "/registry/software/plok/varnoq";
    const std::string file = ValuesFileOf(folder);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // The new text is as long as the old one, so the file's size would not show whether it was
    // rewritten.
    ASSERT_EQ(key.SetValue(L"Path", kRegSz, RegistryTextBytes(L"E:\\tovr\\")), 0);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The old file stays until the rename, so both exist at once and cannot share an inode number.
    // Writing in place would keep the number.
    EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed into place
    int files = 0;
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    // Counts regular files only; a temporary file left behind would make it 2.
    while (const dirent* entry = readdir(dir))
        files += entry->d_type == DT_REG;
    closedir(dir);
    EXPECT_EQ(files, 1);
}

TEST(Registry, ReadOnlyStoreRefusesNewKeysAndValues) {
    MachineScope machine;
    RegistryKey key;
    ASSERT_EQ(key.Create(L"Software\\PLOK\\Varnoq"), 0);
    const std::string folder = machine.Root() + "/registry/software/plok/varnoq";
    // 0500 allows listing and entering but not writing, so neither a new values file nor a
    // subkey's folder can be made inside.
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
    EXPECT_EQ(key.SetValue(L"Path", kRegSz, {}), 5);
    EXPECT_EQ(RegistryKey().Create(L"Software\\PLOK\\Varnoq\\abc"), 5);
    // Gives the write right back, without which nothing in the folder could be removed.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
}

TEST(Registry, StoreFollowsTheConfigFolderWithoutSetting) {
    MachineScope machine;
    // The third argument unsets the variable, so that the store's place has to come from
    // XDG_CONFIG_HOME.
    testsupport::EnvScope noSetting("VARNOQ_REGISTRY", "", true);
    testsupport::EnvScope config("XDG_CONFIG_HOME", machine.D() + "/config");
    RegistryKey key;
    ASSERT_EQ(key.Create(L"Software\\PLOK\\Varnoq"), 0);
    ASSERT_EQ(key.SetValue(L"Path", kRegSz, RegistryTextBytes(L"C:\\tovr\\")), 0);
    EXPECT_FALSE(
        ValuesFileOf(machine.D() + "/config/varnoq/registry/software/plok/varnoq").empty());
}
#endif
