// MoveFileReplacing: a file put in place within its folder or from another one, with and
// without the link-free rule; what must not move stays where it is.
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

// One move, with Windows paths for the call and host paths for the check afterwards. The host
// spelling may differ from the one in the call; toHost is not read when moved is false and stays
// empty.
struct MoveCase {
    const char* name;
    const wchar_t* from;
    const wchar_t* to;
    bool moved;
    const char* fromHost; // where the source lies (below D:)
    const char* toHost;   // where it must end (below D:), when moved
};

// The bool says whether D:\tovr is the link-free folder. The 10 cases thus make 20 tests, and both
// settings must give the same outcome.
class MoveFile : public ::testing::TestWithParam<std::tuple<MoveCase, bool>> {
protected:
    void SetUp() override {
        // The contents tell the files apart: "new" is moved, "old" is what it replaces, so reading
        // the target shows which one is there.
        WriteHostFile(machine.D() + "/tovr/data/a.bin.part", "new");
        WriteHostFile(machine.D() + "/tovr/data/a.bin", "old");
        WriteHostFile(machine.D() + "/tovr/other/.keep", "");
        // POSIX rename asks for write permission on the folder, not on the file it replaces. A
        // bare rename would therefore overwrite this read-only file; the refusal has to come from
        // MoveFileReplacing.
        WriteHostFile(machine.D() + "/tovr/data/Locked.bin", "locked");
        ::chmod((machine.D() + "/tovr/data/Locked.bin").c_str(), 0444);
        std::filesystem::create_directory(machine.D() + "/tovr/data/folder");
        if (std::get<1>(GetParam()))
            SetLinkFreeFolder(L"D:\\tovr\\");
    }
    // The link-free folder is process-wide and would otherwise still apply in later tests.
    void TearDown() override { SetLinkFreeFolder(L""); }

    MachineScope machine;
};

TEST_P(MoveFile, PutsTheFileInPlaceOrLeavesEverything) {
    const MoveCase& c = std::get<0>(GetParam());
    EXPECT_EQ(c.moved, MoveFileReplacing(c.from, c.to));
    const std::string from = machine.D() + "/" + c.fromHost;
    // toHost carries the spelling already on disk. For a move to D:\tovr\data\A.BIN the result is
    // read from a.bin, so a second file A.BIN beside the old one would fail here with "old".
    if (c.moved) {
        EXPECT_FALSE(HostExists(from));
        EXPECT_EQ("new", ReadHostFile(machine.D() + "/" + c.toHost));
    } else {
        EXPECT_EQ("new", ReadHostFile(from));
    }
    // Checked after every case, since a move elsewhere must not touch these two either.
    EXPECT_EQ("locked", ReadHostFile(machine.D() + "/tovr/data/Locked.bin"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.D() + "/tovr/data/folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveFile,
    ::testing::Combine(
        ::testing::Values(
            MoveCase{"SameFolderReplacing", L"D:\\tovr\\data\\a.bin.part", L"D:\\tovr\\data\\a.bin",
                     true, "tovr/data/a.bin.part", "tovr/data/a.bin"},
            MoveCase{"SameFolderOtherSpelling", L"D:\\TOVR\\Data\\A.BIN.PART",
                     L"D:\\tovr\\DATA\\A.bin", true, "tovr/data/a.bin.part", "tovr/data/a.bin"},
            MoveCase{"TargetInOtherSpelling", L"D:\\tovr\\data\\a.bin.part",
                     L"D:\\tovr\\data\\A.BIN", true, "tovr/data/a.bin.part", "tovr/data/a.bin"},
            MoveCase{"OntoReadOnlyInOtherSpelling", L"D:\\tovr\\data\\a.bin.part",
                     L"D:\\tovr\\data\\LOCKED.BIN", false, "tovr/data/a.bin.part", ""},
            MoveCase{"OtherFolderInOtherSpelling", L"D:\\tovr\\data\\a.bin.part",
                     L"D:\\tovr\\Other\\a.bin", true, "tovr/data/a.bin.part", "tovr/other/a.bin"},
            MoveCase{"SameFolderNewName", L"D:\\tovr\\data\\a.bin.part", L"D:\\tovr\\data\\b.bin",
                     true, "tovr/data/a.bin.part", "tovr/data/b.bin"},
            MoveCase{"OtherFolder", L"D:\\tovr\\data\\a.bin.part", L"D:\\tovr\\other\\a.bin", true,
                     "tovr/data/a.bin.part", "tovr/other/a.bin"},
            MoveCase{"OntoReadOnly", L"D:\\tovr\\data\\a.bin.part", L"D:\\tovr\\data\\Locked.bin",
                     false, "tovr/data/a.bin.part", ""},
            MoveCase{"OntoFolder", L"D:\\tovr\\data\\a.bin.part", L"D:\\tovr\\data\\folder", false,
                     "tovr/data/a.bin.part", ""},
            MoveCase{"IntoMissingFolder", L"D:\\tovr\\data\\a.bin.part", L"D:\\tovr\\none\\a.bin",
                     false, "tovr/data/a.bin.part", ""}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<MoveCase, bool>>& info) {
        // GoogleTest needs distinct names within a suite, so the suffix separates the two runs of
        // a case, as in OntoFolder and OntoFolderLinkFree.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "LinkFree" : "");
    });

// Tries the linked folder as target, as source and as both. The last is a move within one folder,
// which must be refused as well although the file would not leave it.
TEST(MoveFileLinks, NeverMovesIntoOrOutOfALinkedFolder) {
    MachineScope machine;
    WriteHostFile(machine.D() + "/tovr/data/a.bin", "game");
    WriteHostFile(machine.Root() + "/outside/x.bin", "outside");
    ::symlink((machine.Root() + "/outside").c_str(), (machine.D() + "/tovr/linked").c_str());
    SetLinkFreeFolder(L"D:\\tovr\\");
    EXPECT_FALSE(MoveFileReplacing(L"D:\\tovr\\data\\a.bin", L"D:\\tovr\\linked\\a.bin"));
    EXPECT_FALSE(MoveFileReplacing(L"D:\\tovr\\linked\\x.bin", L"D:\\tovr\\data\\x.bin"));
    EXPECT_FALSE(MoveFileReplacing(L"D:\\tovr\\linked\\x.bin", L"D:\\tovr\\linked\\y.bin"));
    // There is no TearDown here. The checks above are EXPECT, not ASSERT, so this reset is reached
    // even when one fails.
    SetLinkFreeFolder(L"");
    EXPECT_EQ("game", ReadHostFile(machine.D() + "/tovr/data/a.bin"));
    EXPECT_EQ("outside", ReadHostFile(machine.Root() + "/outside/x.bin"));
    // Neither refused move may leave a copy behind the link.
    EXPECT_FALSE(HostExists(machine.Root() + "/outside/a.bin"));
    EXPECT_FALSE(HostExists(machine.Root() + "/outside/y.bin"));
}

} // namespace
