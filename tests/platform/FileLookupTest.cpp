// Looking a file up without opening it gives the answer an open for reading gives, with
// the same stamp, also when the folders it keeps open are removed or replaced.
#include "platform/Files.h"
#include "tests/platform/MachineScope.h"

#include <cwchar>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::WriteHostFile;

namespace {

// Runs every test twice, with and without D:\tovr as the link-free folder. The parameter changes
// only which links may be followed; the files on disk are the same in both runs.
class FileLookupTest : public ::testing::TestWithParam<bool> {
protected:
    FileLookupTest() {
        WriteHostFile(Game("a.txt"), "a");
        WriteHostFile(Game("Sub/Mixed.TXT"), "mixed");
        WriteHostFile(Game("sub2/deep/b.bin"), "bb");
        WriteHostFile(Outside("victim.txt"), "outside");
        std::filesystem::create_directories(Game("folder"));
        ::mkfifo(Game("fifo").c_str(), 0644);
        ::symlink(Outside("victim.txt").c_str(), Game("file.lnk").c_str());
        ::symlink(Outside("").c_str(), Game("linked").c_str());
        // Set after the files and links are made, so the tree is complete when the rule starts to
        // apply.
        if (GetParam())
            SetLinkFreeFolder(L"D:\\tovr\\");
    }
    // The link-free folder outlives the fixture, so it is cleared here or it would reach into the
    // next test. Clearing it is harmless in the runs that never set it.
    ~FileLookupTest() override { SetLinkFreeFolder(L""); }

    std::string Game(const std::string& relative) const {
        return machine.D() + "/tovr/" + relative;
    }
    std::string Outside(const std::string& relative) const {
        return machine.Root() + "/outside/" + relative;
    }

    // The lookup agrees with the open, stamp and all.
    void ExpectSameAsOpen(const std::wstring& path) {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        FileStamp stamp;
        // The look-up goes first, so it has to find its answer without help from the open that
        // follows.
        const bool found = LookUpReadableFile(path, stamp);
        const ReadOnlyFile file = ReadOnlyFile::Open(path);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next path.
        ASSERT_EQ(found, static_cast<bool>(file));
        if (found) {
            EXPECT_TRUE(stamp == file.StampAtOpen());
        }
    }

    MachineScope machine;
};

TEST_P(FileLookupTest, AnswersAsAnOpenForReading) {
    // Covers a doubled separator, other spellings, missing names and folders, a folder, a fifo,
    // links, and a file used as if it were a folder. The expected answer is not written down here;
    // the open supplies it.
    for (const wchar_t* path :
         {L"D:\\tovr\\a.txt", L"D:\\tovr\\\\a.txt", L"D:\\tovr\\missing.txt", L"D:\\tovr\\A.TXT",
          L"D:\\tovr\\sub\\mixed.txt", L"D:\\tovr\\Sub\\Mixed.TXT", L"D:\\tovr\\sub2\\deep\\b.bin",
          L"D:\\tovr\\sub2\\deep\\missing", L"D:\\tovr\\nofolder\\x", L"D:\\tovr\\folder",
          L"D:\\tovr\\fifo", L"D:\\tovr\\file.lnk", L"D:\\tovr\\linked\\victim.txt",
          L"D:\\tovr\\a.txt\\x"})
        ExpectSameAsOpen(path);
    // Below the link-free folder no link is followed; elsewhere a link is.
    FileStamp stamp;
    EXPECT_EQ(LookUpReadableFile(L"D:\\tovr\\file.lnk", stamp), !GetParam());
    EXPECT_EQ(LookUpReadableFile(L"D:\\tovr\\linked\\victim.txt", stamp), !GetParam());
    EXPECT_FALSE(LookUpReadableFile(L"D:\\tovr\\fifo", stamp));
}

TEST_P(FileLookupTest, FolderRemovedAndMadeAgainIsLookedUpAfresh) {
    // The first look-up gives the layer a chance to keep sub2\deep open. Each later step then
    // makes such a kept folder stale in a different way.
    ExpectSameAsOpen(L"D:\\tovr\\sub2\\deep\\b.bin");
    // Through the layer.
    ASSERT_TRUE(RemoveTree(L"D:\\tovr\\sub2"));
    ExpectSameAsOpen(L"D:\\tovr\\sub2\\deep\\b.bin");
    // The path is the same but the folder is a new one. A look-up through the old, removed folder
    // would not see this file.
    WriteHostFile(Game("sub2/deep/b.bin"), "new");
    ExpectSameAsOpen(L"D:\\tovr\\sub2\\deep\\b.bin");
    // Behind the layer's back.
    std::filesystem::remove_all(Game("sub2"));
    ExpectSameAsOpen(L"D:\\tovr\\sub2\\deep\\b.bin");
    WriteHostFile(Game("sub2/deep/b.bin"), "newer");
    ExpectSameAsOpen(L"D:\\tovr\\sub2\\deep\\b.bin");
    // A folder replaced by a link, through the layer.
    ASSERT_TRUE(RemoveTree(L"D:\\tovr\\sub2"));
    std::filesystem::create_directories(Outside("deep"));
    // The file behind the link really exists, so a plain run may find it while a link-free run
    // must refuse it. Comparing with the open covers both outcomes.
    WriteHostFile(Outside("deep/b.bin"), "outside");
    ::symlink(Outside("").c_str(), Game("sub2").c_str());
    ExpectSameAsOpen(L"D:\\tovr\\sub2\\deep\\b.bin");
}

TEST_P(FileLookupTest, StampFollowsChanges) {
    FileStamp before;
    ASSERT_TRUE(LookUpReadableFile(L"D:\\tovr\\a.txt", before));
    // The size goes from 1 to 6 bytes, so the stamps differ even if both writes fall within one
    // tick of the file clock.
    WriteHostFile(Game("a.txt"), "longer");
    FileStamp after;
    ASSERT_TRUE(LookUpReadableFile(L"D:\\tovr\\a.txt", after));
    EXPECT_EQ(after.size, 6u);
    EXPECT_FALSE(before == after);
}

// A name is told missing without an open only when no spelling of it is there, and the
// answer follows what other programs make and remove between the questions.
TEST_P(FileLookupTest, KnownMissingOnlyWhenNoSpellingIsThere) {
    struct Case {
        const wchar_t* path;
        bool knownMissing;
    };
    // False does not mean that the file is there. nofolder\x cannot be opened, yet its missing
    // parent folder leaves it merely not known missing.
    for (const Case& c :
         {Case{L"D:\\tovr\\missing.txt", true}, Case{L"D:\\tovr\\a.txt", false},
          Case{L"D:\\tovr\\A.TXT", false}, Case{L"D:\\tovr\\sub\\MIXED.txt", false},
          Case{L"D:\\tovr\\Sub\\other.txt", true}, Case{L"D:\\tovr\\nofolder\\x", false},
          Case{L"D:\\tovr\\folder", false}, Case{L"D:\\tovr\\file.lnk", false}}) {
        SCOPED_TRACE(std::string(c.path, c.path + std::wcslen(c.path)));
        EXPECT_EQ(c.knownMissing, IsKnownMissing(c.path));
        // The promise runs one way: known missing must mean that the open fails, while the
        // opposite answer promises nothing.
        if (IsKnownMissing(c.path)) {
            EXPECT_FALSE(ReadOnlyFile::Open(c.path));
        }
    }
    // Asked before the file is made, so that a remembered "missing" would show up as a failure two
    // lines below.
    EXPECT_TRUE(IsKnownMissing(L"D:\\tovr\\Sub\\new.bin"));
    WriteHostFile(Game("Sub/New.Bin"), "made by another program");
    EXPECT_FALSE(IsKnownMissing(L"D:\\tovr\\Sub\\new.bin"));
    EXPECT_TRUE(ReadOnlyFile::Open(L"D:\\tovr\\sub\\new.bin"));
    // A rename changes two answers at once: the old name becomes missing and the new one, in
    // whatever spelling, stops being so.
    std::filesystem::rename(Game("Sub/New.Bin"), Game("Sub/Renamed.bin"));
    EXPECT_TRUE(IsKnownMissing(L"D:\\tovr\\Sub\\new.bin"));
    EXPECT_FALSE(IsKnownMissing(L"D:\\tovr\\Sub\\RENAMED.BIN"));
    std::filesystem::remove(Game("Sub/Renamed.bin"));
    EXPECT_TRUE(IsKnownMissing(L"D:\\tovr\\Sub\\renamed.bin"));
}

INSTANTIATE_TEST_SUITE_P(Rule, FileLookupTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LinkFree" : "Plain"; });

} // namespace
