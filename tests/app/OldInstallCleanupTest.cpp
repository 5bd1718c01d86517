#include "app/OldInstallCleanup.h"

#include "tests/support/TempDir.h"
#include "tests/sys/Sandbox.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace fs = std::filesystem;
using testsupport::HostExists;
using testsupport::Sandbox;
using testsupport::WriteHostFile;

namespace {

const std::string kStartMenu =
    "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/QuorviLumivane";

// Every location an old installation leaves, below profile.
void MakeOldInstallation(const std::string& profile) {
    // The shortcut is planted under both the English and the Chinese desktop folder name, because
    // the cleanup has to look in each.
    WriteHostFile(profile + "/Desktop/QuorviLumivane.lnk", "l");
    WriteHostFile(profile + "/桌面/QuorviLumivane.lnk", "l");
    WriteHostFile(profile + kStartMenu + "/QuorviLumivane.lnk", "l");
    WriteHostFile(profile + kStartMenu + "/卸载Lumivane.lnk", "l");
    WriteHostFile(profile + "/vetovr/game/data/x.dat", "x");
    WriteHostFile(profile + "/vetovr/readme.txt", "r");
}

// Folders are listed as well as files, so comparing whole sets also catches an emptied folder that
// was left behind or a parent that was removed by mistake. The iterator throws when root is
// missing, so a deleted root fails the test instead of passing as an empty set.
std::set<std::string> TreeBelow(const std::string& root) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

TEST(CleanupOldInstallations, RemovesEveryLocationOfAProfileWithABlank) {
    Sandbox box("", "my profile");
    // What a path split at its blank would name, and neighbours of every location.
    WriteHostFile(box / "my/keep.txt", "k");
    // This vetovr lies beside the profile, not in it, so it must survive while the one below the
    // profile goes.
    WriteHostFile(box / "vetovr/keep.txt", "k");
    WriteHostFile(box.Home() + "/Desktop/other.lnk", "o");
    WriteHostFile(box.Home() + "/vetovr2/keep.txt", "k");
    MakeOldInstallation(box.Home());
    const std::string d = Sandbox::Made(box / "drive d");
    WriteHostFile(d + "/tovr_Quorvi/deep/file.bin", "b");
    WriteHostFile(d + "/tovr/keep.txt", "k");
    box.SetDrives("D=" + d + ":fixed");

    CleanupOldInstallations({});

    // Desktop, 桌面 and Programs belong to the user and stay even when empty; only the
    // QuorviLumivane folder below Programs goes with its shortcuts.
    EXPECT_EQ(
        TreeBelow(box.Home()),
        (std::set<std::string>{"Desktop", "Desktop/other.lnk", "桌面", "AppData", "AppData/Roaming",
                               "AppData/Roaming/Microsoft", "AppData/Roaming/Microsoft/Windows",
                               "AppData/Roaming/Microsoft/Windows/Start Menu",
                               "AppData/Roaming/Microsoft/Windows/Start Menu/Programs", "vetovr2",
                               "vetovr2/keep.txt"}));
    EXPECT_EQ(TreeBelow(d), (std::set<std::string>{"tovr", "tovr/keep.txt"}));
    EXPECT_TRUE(HostExists(box / "my/keep.txt"));
    EXPECT_TRUE(HostExists(box / "vetovr/keep.txt"));
}

TEST(CleanupOldInstallations, StartMenuFolderWithAnotherFileStays) {
    Sandbox box;
    MakeOldInstallation(box.Home());
    WriteHostFile(box.Home() + kStartMenu + "/other.txt", "o");
    CleanupOldInstallations({});
    // The two shortcuts are gone, but the folder holding them may only be removed once it is
    // empty.
    EXPECT_EQ(TreeBelow(box.Home() + kStartMenu), std::set<std::string>{"other.txt"});
    EXPECT_FALSE(HostExists(box.Home() + "/vetovr"));
}

TEST(CleanupOldInstallations, NothingToRemoveAndNoDriveD) {
    Sandbox box;
    WriteHostFile(box.Home() + "/stay.txt", "s");
    // A relative "tovr_Quorvi" must never be taken for the one on drive D:.
    const fs::path cwd = fs::current_path();
    // With the profile as current directory, a path that lost its drive prefix would resolve to
    // the folder made next. The old directory is put back before the check, so later tests do not
    // start in the sandbox.
    fs::current_path(box.Home());
    Sandbox::Made(box.Home() + "/tovr_Quorvi");
    CleanupOldInstallations({});
    fs::current_path(cwd);
    EXPECT_EQ(TreeBelow(box.Home()), (std::set<std::string>{"stay.txt", "tovr_Quorvi"}));
}

TEST(CleanupOldInstallations, ReadOnlyLeftoversAreSkippedSilently) {
    Sandbox box;
    MakeOldInstallation(box.Home());
    // On POSIX, deleting a file needs write permission on its folder, so this shortcut cannot be
    // removed. The bits do not bind root, so the test relies on an ordinary account.
    fs::permissions(box.Home() + "/Desktop", fs::perms::owner_read | fs::perms::owner_exec);
    CleanupOldInstallations({});
    fs::permissions(box.Home() + "/Desktop", fs::perms::owner_all);
    EXPECT_TRUE(HostExists(box.Home() + "/Desktop/QuorviLumivane.lnk"));
    EXPECT_FALSE(HostExists(box.Home() + "/桌面/QuorviLumivane.lnk"));
    EXPECT_FALSE(HostExists(box.Home() + "/vetovr"));
}

} // namespace

// An installation folder (or the launcher's own) that happens to be where an old
// installation lay is the game in use, not a leftover.
TEST(CleanupOldInstallations, FolderInUseIsNeverRemoved) {
    struct Case {
        const char* name;
        // A Windows path as the launcher would hold it; C: stands for the profile and D: for the
        // folder given to SetDrives.
        std::wstring inUse;
        bool vetovrStays;
        bool quorviStays;
    };
    const Case cases[] = {
        {"nothing in use", L"", false, false},
        {"installed into the old D: folder", L"D:\\tovr_Quorvi\\", false, true},
        {"spelled in other letter case", L"d:\\TOVR_QUORVI", false, true},
        {"installed below the old profile folder", L"C:\\vetovr\\game\\", true, false},
        {"a neighbour with a longer name", L"D:\\tovr_Quorvi2\\", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        MakeOldInstallation(box.Home());
        const std::string d = Sandbox::Made(box / "d");
        WriteHostFile(d + "/tovr_Quorvi/stepora.exe", "game");
        box.SetDrives("D=" + d + ":fixed");

        // An empty path in the list must protect nothing, as the first case shows. The comparison
        // has to ignore letter case and a trailing backslash, yet stop at a whole folder name:
        // tovr_Quorvi2 does not protect tovr_Quorvi.
        CleanupOldInstallations({c.inUse});

        EXPECT_EQ(c.vetovrStays, HostExists(box.Home() + "/vetovr/game/data/x.dat"));
        EXPECT_EQ(c.quorviStays, HostExists(d + "/tovr_Quorvi/stepora.exe"));
        // Shortcuts go in every case, since a folder in use protects only the location it lies in.
        EXPECT_FALSE(HostExists(box.Home() + "/Desktop/QuorviLumivane.lnk"));
    }
}
