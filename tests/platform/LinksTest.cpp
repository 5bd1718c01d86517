// Symbolic links: below the link-free folder nothing is read, written, listed or deleted
// through one; anywhere, a write replaces a link at the name instead of writing through
// it, and in a folder everybody may write to a file of another user is not taken.
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "tests/platform/MachineScope.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::HostExists;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

namespace {

bool IsLink(const std::string& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool WriteWindowsFile(const std::wstring& path, const std::string& content) {
    FileStream out = OpenFile(path, "wb");
    return out && std::fwrite(content.data(), 1, content.size(), out.get()) == content.size();
}

// The game folder D:\tovr with a linked folder and a linked file that lead outside it.
class LinkFreeFolderTest : public ::testing::Test {
protected:
    LinkFreeFolderTest() {
        WriteHostFile(Outside("victim.txt"), "outside");
        WriteHostFile(Game("real/file.txt"), "inside");
        ::symlink(Outside("").c_str(), Game("linked").c_str());
        ::symlink(Outside("victim.txt").c_str(), Game("file.lnk").c_str());
        SetLinkFreeFolder(L"D:\\tovr\\");
    }
    ~LinkFreeFolderTest() override { SetLinkFreeFolder(L""); }

    std::string Game(const std::string& relative) const {
        return machine.D() + "/tovr/" + relative;
    }
    std::string Outside(const std::string& relative) const {
        return machine.Root() + "/outside/" + relative;
    }

    MachineScope machine;
};

} // namespace

TEST_F(LinkFreeFolderTest, NothingIsReadThroughALink) {
    EXPECT_TRUE(ReadOnlyFile::Open(L"D:\\tovr\\real\\file.txt"));
    EXPECT_TRUE(ReadOnlyFile::Open(L"D:\\TOVR\\REAL\\FILE.TXT")); // other spelling, no link
    for (const wchar_t* path : {L"D:\\tovr\\linked\\victim.txt", L"D:\\tovr\\file.lnk",
                                L"D:\\tovr\\LINKED\\victim.txt"}) {
        SCOPED_TRACE(std::string(path, path + std::wcslen(path)));
        EXPECT_FALSE(ReadOnlyFile::Open(path));
        EXPECT_EQ(nullptr, OpenFile(path, "rb"));
    }
    std::vector<FindEntry> entries;
    EXPECT_FALSE(FindFiles(L"D:\\tovr\\linked\\*.*", entries));
    EXPECT_EQ(kFileAttributeReparsePoint, GetFileAttributes(L"D:\\tovr\\file.lnk"));
}

TEST_F(LinkFreeFolderTest, NothingIsWrittenOrDeletedThroughALink) {
    EXPECT_FALSE(WriteWindowsFile(L"D:\\tovr\\linked\\victim.txt", "changed"));
    EXPECT_FALSE(WriteWindowsFile(L"D:\\tovr\\linked\\new.txt", "new"));
    EXPECT_FALSE(CreateDirectory(L"D:\\tovr\\linked\\sub"));
    EXPECT_FALSE(DeleteFile(L"D:\\tovr\\linked\\victim.txt"));
    EXPECT_FALSE(CopyFile(L"D:\\tovr\\real\\file.txt", L"D:\\tovr\\linked\\copy.txt", false));
    EXPECT_EQ("outside", ReadHostFile(Outside("victim.txt")));
    EXPECT_FALSE(HostExists(Outside("new.txt")));
    EXPECT_FALSE(HostExists(Outside("sub")));
    EXPECT_FALSE(HostExists(Outside("copy.txt")));

    // A link at the name itself is replaced by the file, and deleting it removes the link.
    EXPECT_TRUE(WriteWindowsFile(L"D:\\tovr\\file.lnk", "game data"));
    EXPECT_FALSE(IsLink(Game("file.lnk")));
    EXPECT_EQ("game data", ReadHostFile(Game("file.lnk")));
    EXPECT_EQ("outside", ReadHostFile(Outside("victim.txt")));
    EXPECT_TRUE(DeleteFile(L"D:\\tovr\\linked"));
    EXPECT_FALSE(HostExists(Game("linked")));
    EXPECT_EQ("outside", ReadHostFile(Outside("victim.txt")));
}

// Between two writes another program swaps a folder for a link, then the game folder
// itself for another folder: every write still goes where its path names now, never
// through the link and never into the folder that was moved away.
TEST_F(LinkFreeFolderTest, FoldersSwappedBetweenWritesAreSeen) {
    EXPECT_TRUE(WriteWindowsFile(L"D:\\tovr\\real\\a.txt", "a"));
    std::filesystem::rename(Game("real"), Game("moved"));
    std::filesystem::create_directory_symlink(Outside(""), Game("real"));
    EXPECT_FALSE(WriteWindowsFile(L"D:\\tovr\\real\\b.txt", "b"));
    EXPECT_FALSE(ReadOnlyFile::Open(L"D:\\tovr\\real\\victim.txt"));
    EXPECT_FALSE(HostExists(Outside("b.txt")));
    EXPECT_FALSE(HostExists(Game("moved/b.txt")));

    std::filesystem::rename(machine.D() + "/tovr", machine.D() + "/tovr-old");
    WriteHostFile(Game("real/.keep"), "");
    EXPECT_TRUE(WriteWindowsFile(L"D:\\tovr\\real\\c.txt", "c"));
    EXPECT_EQ("c", ReadHostFile(Game("real/c.txt")));
    EXPECT_FALSE(HostExists(machine.D() + "/tovr-old/real/c.txt"));
    EXPECT_FALSE(HostExists(machine.D() + "/tovr-old/moved/c.txt"));
}

TEST_F(LinkFreeFolderTest, OutsideTheFolderLinksAreFollowedAsBefore) {
    WriteHostFile(machine.D() + "/other/.keep", "");
    ::symlink(Outside("").c_str(), (machine.D() + "/other/linked").c_str());
    EXPECT_TRUE(ReadOnlyFile::Open(L"D:\\other\\linked\\victim.txt"));
    SetLinkFreeFolder(L"");
    EXPECT_TRUE(ReadOnlyFile::Open(L"D:\\tovr\\linked\\victim.txt"));
}

// A shared temporary folder (world-writable, sticky): a link planted at a name the
// program writes is replaced, never written through; a file planted there by another
// user is refused and keeps its content.
TEST(SharedFolder, PlantedLinksAndFilesAreNeverWrittenThrough) {
    MachineScope machine;
    const std::string shared = machine.C() + "/tmp";
    std::filesystem::create_directories(shared);
    ASSERT_EQ(0, ::chmod(shared.c_str(), 01777));
    WriteHostFile(machine.Root() + "/victim.txt", "victim");
    ASSERT_EQ(0,
              ::symlink((machine.Root() + "/victim.txt").c_str(), (shared + "/list.txt").c_str()));
    ASSERT_EQ(0, ::symlink((machine.Root() + "/nowhere.txt").c_str(),
                           (shared + "/dangling.txt").c_str()));

    EXPECT_TRUE(WriteWindowsFile(L"C:\\tmp\\list.txt", "ours"));
    EXPECT_TRUE(WriteWindowsFile(L"C:\\tmp\\dangling.txt", "ours"));
    EXPECT_EQ("victim", ReadHostFile(machine.Root() + "/victim.txt"));
    EXPECT_FALSE(HostExists(machine.Root() + "/nowhere.txt"));
    EXPECT_FALSE(IsLink(shared + "/list.txt"));
    EXPECT_EQ("ours", ReadHostFile(shared + "/list.txt"));

    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user needs root to make";
    WriteHostFile(shared + "/theirs.txt", "theirs");
    ASSERT_EQ(0, ::chown((shared + "/theirs.txt").c_str(), 65534, 65534));
    ASSERT_EQ(0, ::chmod((shared + "/theirs.txt").c_str(), 0666));
    EXPECT_EQ(nullptr, OpenFile(L"C:\\tmp\\theirs.txt", "ab"));
    EXPECT_EQ(kErrorAccessDenied, GetLastError());
    EXPECT_EQ("theirs", ReadHostFile(shared + "/theirs.txt"));
}
