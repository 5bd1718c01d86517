// A FIFO where a listed game file belongs: the run neither hangs in the presence test
// nor writes into it; the file counts as missing and a regular file takes its place.
#include "UpdateRunFixture.h"

#include <sys/stat.h>

using namespace updatetest;

TEST_F(UpdateRunFixture, FifoAtAListedPathIsReplacedByTheFile) {
    GameRelease release;
    release.files = {{"stepora.exe", "game"}, {"stepora_Data\\level0", "level"}};
    InstallFromScratch(release);
    const std::string level = InstallHost("stepora_Data/level0");
    ASSERT_EQ(0, ::unlink(level.c_str()));
    ASSERT_EQ(0, ::mkfifo(level.c_str(), 0644));

    RunUpdate();

    struct stat st {};
    ASSERT_EQ(0, ::lstat(level.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("level", InstalledFile("stepora_Data\\level0"));
    EXPECT_TRUE(InstallComplete());
}
