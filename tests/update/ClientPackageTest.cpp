// The numbered client package: which archive, what an empty base address does, and a
// package that is not an archive.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "net/CurrentDownload.h"
#include "platform/Text.h"
#include "sys/WindowMessages.h"
#include "tests/support/ZipBuilder.h"

#include <filesystem>

using namespace updatetest;

namespace {

// The full text of the message box, compared character for character. It tells the player that the
// tool has to be placed in the game hall of its platform to run.
const wchar_t* const kNotInHall =
    L"亲，这个是Lumivane微端下载工具，需要放在对应的平台游戏大厅里面才能正确的运行哦!";

GameRelease ReleaseOne() {
    return SmallGame(0);
}

// Pairs the mainmini text of a manifest with the archive name the run has to derive from it.
struct NumberCase {
    const char* name;
    std::string mainmini; // "" leaves the line out
    std::string archive;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class PackageNumberTest : public UpdateRunFixture,
                          public ::testing::WithParamInterface<NumberCase> {};

TEST_P(PackageNumberTest, FetchesTheArchiveTheManifestNames) {
    GameRelease release = ReleaseOne();
    release.mainmini = GetParam().mainmini;
    // Publishes the package under the expected name, so a run that derives another number requests
    // the wrong file and fails the count below.
    release.packageName = GetParam().archive;
    Publish(release);

    RunUpdate();

    EXPECT_EQ(ResRequests(GetParam().archive), 1u);
    // The archive is only a means of transport: once unpacked it must be gone from the
    // installation folder.
    EXPECT_FALSE(Installed(GetParam().archive));
    EXPECT_TRUE(InstallComplete());
}

// The number is read from the leading digits, with its sign: "12abc" gives 12 and "-3" gives
// vornet_-3.zip. Text without leading digits, or a missing line, gives 0.
INSTANTIATE_TEST_SUITE_P(Numbers, PackageNumberTest,
                         ::testing::Values(NumberCase{"Plain", "7", "vornet_7.zip"},
                                           NumberCase{"Missing", "", "vornet_0.zip"},
                                           NumberCase{"Letters", "abc", "vornet_0.zip"},
                                           NumberCase{"DigitsThenLetters", "12abc",
                                                      "vornet_12.zip"},
                                           NumberCase{"Negative", "-3", "vornet_-3.zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ClientPackageTest : public UpdateRunFixture {};

TEST_F(ClientPackageTest, NoBaseAddressShowsItsMessageOnceAndFetchesNothing) {
    GameRelease release = ReleaseOne();
    // The manifest is still served, but without the base address from which the package address is
    // built.
    release.withCdn = false;
    Publish(release);

    const RunRecord record = RunUpdate();

    // Comparing the whole vector checks the text and also that the box appears just once.
    EXPECT_EQ(record.boxes, std::vector<std::wstring>{kNotInHall});
    // The complete request log is compared, so any request beyond the manifest fails the test.
    EXPECT_EQ(RequestPaths(), std::vector<std::string>{"/version.txt"});
    EXPECT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_FALSE(Installed("stepora.exe"));
}

TEST_F(ClientPackageTest, PackageThatIsNotAnArchiveIsRemovedAndTheNextRunInstalls) {
    Publish(ReleaseOne());
    // Keeps the good archive before it is overwritten, so the second half can put the same bytes
    // back.
    const std::string archive = testsupport::ReadHostFile(ResourceHost("vornet_1.zip"));
    testsupport::WriteHostFile(ResourceHost("vornet_1.zip"), "this is not a zip archive\n");

    const RunRecord record = RunUpdate();

    EXPECT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_FALSE(Installed("vornet_1.zip"));
    EXPECT_FALSE(Installed("stepora.exe"));
    EXPECT_FALSE(InstallComplete());

    testsupport::WriteHostFile(ResourceHost("vornet_1.zip"), archive);
    // Without this the count below would include the first run's request for the same archive.
    m_server.ClearRequests();
    RunUpdate();
    EXPECT_EQ(ResRequests("vornet_1.zip"), 1u);
    EXPECT_TRUE(InstallComplete());
}

TEST_F(ClientPackageTest, DamagedArchiveInstallsNothingCorrupt) {
    GameRelease release = ReleaseOne();
    release.files["stepora_Data\\big.bin"] = testsupport::GeneratedContent(256 * 1024);
    Publish(release);
    // Asserted, because with an undamaged archive the rest would prove nothing. The entry is named
    // with a slash, while the release's key has a backslash.
    ASSERT_TRUE(
        testsupport::FlipEntryDataByte(ResourceHost("vornet_1.zip"), "stepora_Data/big.bin"));

    RunUpdate();

    // Whatever the extraction left of the damaged entry fails its digest and is gone.
    EXPECT_FALSE(Installed("stepora_Data/big.bin"));
    // The damage is confined to one entry; the sound ones from the same archive are still
    // installed.
    EXPECT_EQ(InstalledFile("stepora.exe"), "game v1");
    EXPECT_FALSE(Installed("vornet_1.zip"));

    // Publishing again builds the archive anew and so replaces the damaged one.
    Publish(release);
    RunUpdate();
    EXPECT_TRUE(InstallComplete());
}

TEST_F(ClientPackageTest, ExpectedSizeIsHandedOnOnlyWhenPositive) {
    // DownloadClientPackage is called directly below, without a run around it, so the test itself
    // prepares the folder, the installation path and the resource address.
    std::filesystem::create_directories(InstallHost());
    Publish(ReleaseOne());
    UpdateWorkflow workflow(m_config);
    UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
    UpdateWorkflowTest::ResourceHost(workflow) = platform::FromUtf8(m_server.Url() + "res/");
    // A marker that differs from every size tried below, so finding 77 again shows that nothing
    // was written.
    CurrentDownload::expectedKiB = 77;
    for (const int32_t size : {0, -5}) {
        UpdateWorkflowTest::Ver(workflow).fileSize = size;
        workflow.DownloadClientPackage(1);
        EXPECT_EQ(CurrentDownload::expectedKiB.load(), 77);
    }
    UpdateWorkflowTest::Ver(workflow).fileSize = 12;
    workflow.DownloadClientPackage(1);
    // The manifest's size is handed on unscaled, as KiB: 12 stays 12.
    EXPECT_EQ(CurrentDownload::expectedKiB.load(), 12);
    // One request for each of the three calls: a size that is not positive leaves out the expected
    // size, not the download.
    EXPECT_EQ(ResRequests("vornet_1.zip"), 3u);
    EXPECT_EQ(InstalledFile("stepora.exe"), "game v1");
    EXPECT_FALSE(Installed("vornet_1.zip"));
}

} // namespace

#ifndef _WIN32
// A package whose files would not fit on the installation's drive is not unpacked: the
// player is told the disk is full, and the installed game stays as it was.
TEST_F(UpdateRunFixture, PackageThatDoesNotFitTheDriveIsNotUnpacked) {
    InstallFromScratch(ReleaseOne());
    GameRelease two = ReleaseOne();
    two.files["stepora.exe"] = "game v2";
    // This file alone takes 200 KiB unpacked, twice the room that SetDataDriveFree leaves below.
    two.files["stepora_Data\\big.dat"] = std::string(200 * 1024, 'b');
    two.mainmini = "2";
    two.mainclient = "2";
    two.launchmd5 = "2";
    Publish(two);
    // Set only after the first installation, which needs its own room on the drive.
    SetDataDriveFree("100K");

    // Created here rather than inside RunUpdate, so that its result and failure reason can be read
    // after the run.
    UpdateWorkflow workflow(m_config);
    const RunRecord run = RunUpdate(workflow);

    // The archive itself is still downloaded; the refusal comes before its files are unpacked.
    EXPECT_EQ(1u, ResRequests("vornet_2.zip"));
    EXPECT_EQ(std::vector<std::wstring>{L"亲,你的系统磁盘空间不足了，请删除一些空间哈."},
              run.boxes);
    EXPECT_FALSE(Installed("stepora_Data\\big.dat"));
    EXPECT_FALSE(Installed("vornet_2.zip"));
    // The run is a failed one, and says why.
    ASSERT_EQ(1u, run.Count(WM_UPDATE_FINISHED));
    EXPECT_EQ(0u, run.messages.back().wParam);
    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_NE(std::wstring::npos, workflow.FailureReason().find(L"not enough room on drive D:"))
        << platform::ToUtf8(workflow.FailureReason());
}
#endif
