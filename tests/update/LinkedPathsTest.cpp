// Symbolic links planted where the engine writes: a linked game folder inside the
// installation and links in a shared temporary folder lead nowhere outside.
#include "UpdateRunFixture.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace updatetest;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

namespace {

GameRelease Release() {
    GameRelease release;
    release.files = {{"stepora.exe", "game"}, {"stepora_Data\\level0", "level"}};
    return release;
}

} // namespace

// The game's data folder replaced by a link to a folder elsewhere holding files of the
// same names: the run neither reads, overwrites nor deletes anything there.
TEST_F(UpdateRunFixture, LinkedFolderInTheInstallationLeadsNowhere) {
    InstallFromScratch(Release());
    const std::string outside = m_root / "outside";
    WriteHostFile(outside + "/level0", "someone else's file");
    WriteHostFile(outside + "/keep.txt", "keep");
    std::filesystem::remove_all(InstallHost("stepora_Data"));
    ASSERT_EQ(0, ::symlink(outside.c_str(), InstallHost("stepora_Data").c_str()));
    // A new package: the data folder is emptied and the package unpacked over it.
    GameRelease two = Release();
    two.files["stepora_Data\\level0"] = "level v2";
    two.mainmini = "2";
    two.launchmd5 = "2";
    Publish(two);

    RunUpdate();

    EXPECT_EQ("someone else's file", ReadHostFile(outside + "/level0"));
    EXPECT_EQ("keep", ReadHostFile(outside + "/keep.txt"));
    EXPECT_FALSE(InstallComplete());
}

// A link planted in a shared temporary folder at the name of the fetched list: the list
// is written as a new file of its own, and what the link led to is untouched.
TEST_F(UpdateRunFixture, LinksPlantedInASharedTemporaryFolderAreNotWrittenThrough) {
    const std::string tmp = m_root / "tmp";
    std::filesystem::create_directories(tmp);
    ASSERT_EQ(0, ::chmod(tmp.c_str(), 01777));
    const std::string victim = m_root / "victim.txt";
    WriteHostFile(victim, "victim");
    ASSERT_EQ(0, ::symlink(victim.c_str(), TempHost("launchmd5.txt").c_str()));

    Publish(Release());
    RunUpdate();

    EXPECT_EQ("victim", ReadHostFile(victim));
    struct stat st {};
    ASSERT_EQ(0, ::lstat(TempHost("launchmd5.txt").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(InstallComplete());
}
