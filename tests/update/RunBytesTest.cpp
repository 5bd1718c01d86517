// The run's bytes after a whole run: what the run fetched is its total, all of it done,
// whether the package or the changed files were fetched.
#include "UpdateRunFixture.h"

#include "net/RunProgress.h"

#include <filesystem>

using namespace updatetest;

namespace {

class RunBytesTest : public UpdateRunFixture {};

// Published but not installed beforehand, so the run takes the package. The 300 KiB of one
// repeated byte deflate to far less, so figures that counted unpacked bytes would not match the
// package's size.
TEST_F(RunBytesTest, APackageInstallCountsThePackage) {
    GameRelease release = SmallGame(2);
    release.files["stepora_Data\\big.bin"] = std::string(300 * 1024, 'b');
    Publish(release);
    RunUpdate();
    ASSERT_TRUE(InstallComplete());
    const auto package = std::filesystem::file_size(ResourceHost("vornet_1.zip"));
    const RunFigures figures = RunBytes().Figures();
    EXPECT_EQ(figures.doneBytes, package);
    EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(package));
    EXPECT_FALSE(figures.estimated);
    EXPECT_EQ(RunProgress::Percent(figures), 100);
}

TEST_F(RunBytesTest, AFileByFileUpdateCountsTheChangedFilesWhoseSizesWereNotKnownAhead) {
    GameRelease release = SmallGame(2);
    release.files["stepora_Data\\big.bin"] = std::string(300 * 1024, 'b');
    // The figures checked below must hold only the update's two files, with nothing left over from
    // this installation.
    InstallFromScratch(release);
    GameRelease next = NextVersion(release, {"stepora_Data\\big.bin", "stepora.exe"});
    Publish(next);
    RunUpdate();
    ASSERT_TRUE(InstallComplete());
    // Sizes come from the new release, since those are the bytes fetched; the unchanged files add
    // nothing.
    const uint64_t changed =
        next.files["stepora_Data\\big.bin"].size() + next.files["stepora.exe"].size();
    const RunFigures figures = RunBytes().Figures();
    EXPECT_EQ(figures.doneBytes, changed);
    EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(changed));
    EXPECT_FALSE(figures.estimated);
}

TEST_F(RunBytesTest, ARunWithNothingToFetchPlansNothing) {
    InstallFromScratch(SmallGame(1));
    RunUpdate();
    // A total of -1 means no total was ever planned, which is why totalBytes is signed and the
    // other tests cast before comparing.
    EXPECT_EQ(RunBytes().Figures().totalBytes, -1);
    EXPECT_EQ(RunBytes().Figures().doneBytes, 0u);
}

} // namespace
