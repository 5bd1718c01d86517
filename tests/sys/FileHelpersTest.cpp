/*
 * Runs CreateDirectoryChain, DeleteDirectoryContents, AppendVersionQuery and the module path
 * functions, then compares their answers and the files left on disk with fixed expectations. The
 * folder functions are given Windows paths such as C:\game, while the checks look at the same
 * folder through its host path below box.Home(). Both table tests build a new Sandbox for each
 * row, so a row starts only from the files it makes itself. TreeBelow turns what is left of a
 * folder into a set, so a single comparison finds both missing and surplus entries.
 */
#include "sys/FileHelpers.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/sys/ChildProcess.h"
#include "tests/sys/Sandbox.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testsupport::HostExists;
using testsupport::Sandbox;
using testsupport::WriteHostFile;

namespace {

// A null createdHostFolder skips only the folder check; the return value is still compared.
struct ChainCase {
    const wchar_t* path;
    bool expected;
    const char* createdHostFolder; // below the profile (drive C:), or nullptr
};

TEST(CreateDirectoryChain, CreatesOrFindsFoldersAlongBackslashes) {
    const ChainCase cases[] = {
        {L"C:\\", true, nullptr},
        {L"C:", true, nullptr},
        {L"c:\\", true, nullptr},
        {L"C:\\exists", true, "exists"},
        {L"C:\\a\\b\\c\\", true, "a/b/c"},
        {L"C:\\\\x\\\\y\\\\", true, "x/y"},
        {L"C:\\file.txt", false, nullptr},        // a file of that name counts as missing
        {L"C:\\file.txt\\sub\\", false, nullptr}, // the parent is a file
        {L"Q:\\tovr\\", false, nullptr},          // no such drive
        {L"", false, nullptr},
        {L"C", false, nullptr},
        {L"varnoq-chain-relative", false, nullptr}, // no backslash: never created
    };
    for (const ChainCase& c : cases) {
        // Made anew for each row, so a folder created by one path cannot make a later row pass.
        Sandbox box;
        fs::create_directories(box.Home() + "/exists");
        WriteHostFile(box.Home() + "/file.txt", "x");
        SCOPED_TRACE(platform::ToUtf8(c.path));
        EXPECT_EQ(CreateDirectoryChain(c.path), c.expected);
        if (c.createdHostFolder) {
            EXPECT_TRUE(fs::is_directory(box.Home() + "/" + c.createdHostFolder));
        }
        // Checked for every row: a chain that runs into a file must fail without replacing or
        // removing that file.
        EXPECT_TRUE(fs::is_regular_file(box.Home() + "/file.txt"));
        EXPECT_FALSE(HostExists(box.Home() + "/file.txt/sub"));
    }
    // A relative name would be created in the working directory of the process, not in the
    // sandbox, so that is where to look.
    EXPECT_FALSE(HostExists(fs::current_path() / "varnoq-chain-relative"));
}

#ifndef _WIN32
// Linux only: where names differ by case, two threads making the same new folder in two
// spellings at once (a file still being put in place while the next one arrives) end
// with one folder, as one thread after the other would.
TEST(CreateDirectoryChain, TwoThreadsMakingOneFolderInTwoSpellingsMakeOne) {
    Sandbox box;
    // Each round uses its own race folder, so each one is a new chance for the two threads to
    // collide. The lambda can read kRounds without capturing it only because it is constexpr.
    constexpr int kRounds = 300;
    std::thread other([] {
        for (int i = 0; i < kRounds; ++i)
            CreateDirectoryChain(L"C:\\race" + std::to_wstring(i) + L"\\NEW\\b");
    });
    for (int i = 0; i < kRounds; ++i)
        CreateDirectoryChain(L"C:\\race" + std::to_wstring(i) + L"\\new\\a");
    // Counting must wait for the join, as the other thread may still be creating folders;
    // destroying a std::thread that was not joined would also end the program.
    other.join();
    for (int i = 0; i < kRounds; ++i) {
        size_t folders = 0;
        // Lists only the direct children of the round's folder, so a and b further down are not
        // counted. Either NEW or new may win, but both together would give 2.
        for (const auto& entry : fs::directory_iterator(box.Home() + "/race" + std::to_string(i))) {
            EXPECT_TRUE(entry.is_directory());
            ++folders;
        }
        EXPECT_EQ(1u, folders) << "round " << i;
    }
}
#endif

// Every path below root, relative, with '/' separators.
std::set<std::string> TreeBelow(const std::string& root) {
    std::set<std::string> entries;
    // The iterator does not descend into linked folders by default, so files behind a link are not
    // listed.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

// The names are chosen for the keep strings: Config.INI matches "config" only in lower case,
// configs merely contains it, and keep.dat matches through its parent folder. The folder named
// empty shows what happens to a folder without files.
void MakeGameTree(const std::string& game) {
    WriteHostFile(game + "/a.txt", "a");
    WriteHostFile(game + "/Config.INI", "c");
    WriteHostFile(game + "/data/x.dat", "x");
    WriteHostFile(game + "/data/config/keep.dat", "k");
    WriteHostFile(game + "/configs/one.txt", "1");
    WriteHostFile(game + "/configs/deep/two.txt", "2");
    WriteHostFile(game + "/Sub/UPPER.TXT", "u");
    fs::create_directories(game + "/empty");
}

// The set in remaining must also name the folders that survive only because something inside them
// was kept. With "x.dat" the folder data does not match itself, but stays as the parent of
// data/x.dat.
struct KeepCase {
    const wchar_t* keep1;
    const wchar_t* keep2;
    std::set<std::string> remaining;
};

TEST(DeleteDirectoryContents, KeepsEntriesWhoseLowerCasePathHoldsAKeepString) {
    const KeepCase cases[] = {
        {L"config",
         L"",
         {"Config.INI", "data", "data/config", "data/config/keep.dat", "configs", "configs/one.txt",
          "configs/deep", "configs/deep/two.txt"}},
        {L"", L"config", {}}, // keep2 counts only with keep1
        {L"", L"", {}},
        {L"x.dat",
         L"two",
         {"data", "data/x.dat", "configs", "configs/deep", "configs/deep/two.txt"}},
        {L"CONFIG", L"", {}}, // matched against the lower-case path only
        {L"sub", L"", {"Sub", "Sub/UPPER.TXT"}},
        {L"nothing", L"empty", {"empty"}},
    };
    for (const KeepCase& c : cases) {
        Sandbox box;
        const std::string game = box.Home() + "/game";
        MakeGameTree(game);
        SCOPED_TRACE(platform::ToUtf8(std::wstring(c.keep1) + L"|" + c.keep2));
        // In the last row keep1 is "nothing", which matches no entry but is not empty, so keep2
        // takes effect and the folder empty stays.
        DeleteDirectoryContents(L"C:\\game", c.keep1, c.keep2);
        EXPECT_TRUE(fs::is_directory(game)); // the folder itself always stays
        EXPECT_EQ(TreeBelow(game), c.remaining);
        EXPECT_TRUE(fs::is_directory(box.Home()));
    }
}

TEST(DeleteDirectoryContents, PassesOverWhatCannotBeDeleted) {
    Sandbox box;
    const std::string game = box.Home() + "/game";
    WriteHostFile(game + "/locked/ro.txt", "r");
    WriteHostFile(game + "/locked/rw.txt", "w");
    WriteHostFile(game + "/free.txt", "f");
    ASSERT_TRUE(platform::SetFileReadOnly(L"C:\\game\\locked\\ro.txt", true));
    DeleteDirectoryContents(L"C:\\game\\", L"", L"");
    // The writable neighbour rw.txt is gone, so one failed deletion does not stop the rest; locked
    // stays because it still holds ro.txt.
    EXPECT_EQ(TreeBelow(game), (std::set<std::string>{"locked", "locked/ro.txt"}));
}

TEST(DeleteDirectoryContents, MissingFolderIsNoError) {
    Sandbox box;
    DeleteDirectoryContents(L"C:\\missing", L"", L"");
    DeleteDirectoryContents(L"Q:\\missing", L"", L"");
    // Emptying a missing folder must not create it either.
    EXPECT_FALSE(HostExists(box.Home() + "/missing"));
}

TEST(DeleteDirectoryContents, LeavesTheParentOfTheFolderAlone) {
    Sandbox box;
    WriteHostFile(box.Home() + "/beside.txt", "b");
    WriteHostFile(box.Home() + "/game/in.txt", "i");
    DeleteDirectoryContents(L"C:\\game", L"", L"");
    EXPECT_TRUE(fs::is_regular_file(box.Home() + "/beside.txt"));
    EXPECT_FALSE(HostExists(box.Home() + "/game/in.txt"));
}

TEST(DeleteDirectoryContents, RemovesLinksWithoutEmptyingWhatTheyLeadTo) {
    Sandbox box;
    WriteHostFile(box.Home() + "/saves/slot1.dat", "precious");
    WriteHostFile(box.Home() + "/game/data.bin", "d");
    // Both links lead out of the folder being emptied. A deletion that followed them would remove
    // slot1.dat, so the links themselves must go and their targets stay.
    fs::create_directory_symlink(box.Home() + "/saves", box.Home() + "/game/saves-link");
    fs::create_symlink(box.Home() + "/saves/slot1.dat", box.Home() + "/game/file-link");
    DeleteDirectoryContents(L"C:\\game", L"", L"");
    EXPECT_EQ(TreeBelow(box.Home() + "/game"), std::set<std::string>{});
    EXPECT_EQ(testsupport::ReadHostFile(box.Home() + "/saves/slot1.dat"), "precious");
}

TEST(AppendVersionQuery, AppendsAlsoAfterAQuery) {
    EXPECT_EQ(AppendVersionQuery(L"list.txt", L"3"), L"list.txt?v=3");
    // The text is joined without regard to an existing query, so the added part starts with a
    // question mark here too.
    EXPECT_EQ(AppendVersionQuery(L"http://h/a.txt?x=1", L"20"), L"http://h/a.txt?x=1?v=20");
    EXPECT_EQ(AppendVersionQuery(L"", L""), L"?v=");
}

TEST(ModulePath, SplitsTheExecutablePathAtItsLastBackslash) {
    const fs::path self = testsupport::SelfExecutable();
    EXPECT_EQ(GetModuleExeName(), self.filename().wstring());
    EXPECT_EQ(GetModuleDirectory(), platform::FromHostPath(self.parent_path().string()));
    // The folder comes without a closing backslash, so a caller has to add one before appending a
    // file name.
    EXPECT_NE(GetModuleDirectory().back(), L'\\');
}

} // namespace
