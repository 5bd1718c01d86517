// Launch list entries that name something outside the installation are never touched:
// not queued, fetched, checked, deleted or looked for.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Text.h"
#include "update/lists/LaunchListEntry.h"

#include <filesystem>

using namespace updatetest;
using testsupport::Md5Hex;

namespace {

struct PathCase {
    // A wide string rather than a literal pointer, because one case holds a zero character in the
    // middle.
    std::wstring path;
    bool safe;
};

class SafeLaunchPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SafeLaunchPathTest, Classifies) {
    EXPECT_EQ(IsSafeLaunchPath(GetParam().path), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SafeLaunchPathTest,
    ::testing::Values(
        PathCase{L"stepora.exe", true}, PathCase{L"stepora_Data\\Managed\\a.dll", true},
        PathCase{L"a/b.txt", true}, PathCase{L"..a\\b.c\\.d", true}, PathCase{L".\\a.txt", true},
        PathCase{L"console.txt\\COM10", true}, PathCase{L"..a\\b..\\c...", false},
        PathCase{L"aux.txt", false}, PathCase{L"data\\CON", false}, PathCase{L"nul .dat", false},
        PathCase{L"a\\b ", false}, PathCase{L"q?.txt", false},
        PathCase{L"a\x01"
                 L"b",
                 false},
        PathCase{L"a\\.\\b", true}, PathCase{L"", false}, PathCase{L"..", false},
        PathCase{L"..\\x", false}, PathCase{L"../x", false}, PathCase{L"a\\..\\..\\x", false},
        PathCase{L"a/../../x", false}, PathCase{L"a\\..", false}, PathCase{L"a/..", false},
        PathCase{L"\\x", false}, PathCase{L"/x", false}, PathCase{L"\\\\server\\share\\x", false},
        PathCase{L"C:\\x", false}, PathCase{L"C:x", false}, PathCase{L"a:b", false},
        PathCase{std::wstring(L"a\0b", 3), false}));

// A release whose list also names places outside the installation.
class TraversalRunTest : public UpdateRunFixture {
public:
    // Host files around the installation folder D:\tovr\ that must survive.
    void PlaceOutsideFiles() {
        // Neither content has the digest that UnsafeLines gives for it, so a check that followed
        // those paths would delete the files.
        testsupport::WriteHostFile(DataDriveHost("outside.txt"), "outside");
        testsupport::WriteHostFile(DataDriveHost("up2.txt"), "up two");
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ(testsupport::ReadHostFile(DataDriveHost("outside.txt")), "outside");
        EXPECT_EQ(testsupport::ReadHostFile(DataDriveHost("up2.txt")), "up two");
        EXPECT_FALSE(testsupport::HostExists(DataDriveHost("new-outside.txt")));
        EXPECT_FALSE(testsupport::HostExists(m_root / "new-outside2.txt"));
        for (const auto& request : m_server.Requests())
            EXPECT_EQ(request.target.find(".."), std::string::npos) << request.target;
    }
    static std::string UnsafeLines() {
        // Seen from D:\\tovr\\, the first two lines lead to the files placed on the drive's root,
        // and the third to one that does not exist there. The fourth climbs one level more, above
        // the drive, which is why it is looked for under m_root. The fifth starts at a root, and
        // the last has an empty path.
        return "..\\outside.txt:" + Md5Hex("changed") + "\n" +
               "sub\\..\\..\\up2.txt:" + Md5Hex("changed") + "\n" +
               "..\\new-outside.txt:" + Md5Hex("new") + "\n" +
               "a/../../../new-outside2.txt:" + Md5Hex("new") + "\n" +
               "\\varnoq-engine-test-rooted.txt:" + Md5Hex("new") + "\n" + ":" + Md5Hex("empty") +
               "\n";
    }
};

GameRelease ReleaseOne() {
    return SmallGame(0);
}

TEST_F(TraversalRunTest, PublishedUnsafeEntriesAreNeitherFetchedNorChecked) {
    InstallFromScratch(ReleaseOne());
    PlaceOutsideFiles();
    GameRelease next = ReleaseOne();
    next.files["stepora_Data\\level0"] = "level v2";
    // Only the list version changes and mainmini stays, so the run compares lists and fetches a
    // single file instead of the package.
    next.launchmd5 = "2";
    Publish(next);
    // Has to follow Publish, so that the list with the added lines is the one served.
    PublishLaunchListBytes(ListText(next.files) + UnsafeLines());

    RunUpdate();

    ExpectOutsideUntouched();
    EXPECT_FALSE(testsupport::HostExists("/varnoq-engine-test-rooted.txt"));
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    // Only the manifest, the list and the one changed file were asked for.
    EXPECT_EQ(m_server.Requests().size(), 3u);
    EXPECT_TRUE(InstallComplete());
}

// Names Windows cannot hold are skipped like unsafe ones instead of failing on create:
// the rest of the release installs and the run completes.
TEST_F(TraversalRunTest, NamesWindowsCannotHoldAreSkipped) {
    InstallFromScratch(ReleaseOne());
    GameRelease next = ReleaseOne();
    next.files["stepora_Data\\level0"] = "level v2";
    next.launchmd5 = "2";
    Publish(next);
    PublishLaunchListBytes(ListText(next.files) + "aux.txt:" + Md5Hex("a") + "\n" +
                           "stepora_Data\\CON:" + Md5Hex("b") + "\n" + "trailing.:" + Md5Hex("c") +
                           "\n" + "what?.txt:" + Md5Hex("d") + "\n");

    RunUpdate();

    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    // Only the manifest, the list and the one changed file were asked for.
    EXPECT_EQ(m_server.Requests().size(), 3u);
    EXPECT_TRUE(InstallComplete());
}

TEST_F(TraversalRunTest, InstalledUnsafeEntriesDoNotCountAsMissing) {
    InstallFromScratch(ReleaseOne());
    PlaceOutsideFiles();
    // An installed list naming files outside that do not exist: no reinstall for them.
    // (The list changed by hand is no longer the one the per-file record belongs to, so
    // the list is fetched and every file checked: nothing else is fetched.)
    WriteInstalled("launchmd5.txt", InstalledFile("launchmd5.txt") + UnsafeLines());

    RunUpdate();

    EXPECT_EQ(RequestPaths(), (std::vector<std::string>{"/version.txt", "/res/launchmd5.txt"}));
    ExpectOutsideUntouched();
}

TEST_F(TraversalRunTest, PackageRunKeepsOutsideFilesWithOtherDigests) {
    // Nothing is installed yet, so this run takes the package route, and the outside files meet
    // the check that follows the unpacking.
    PlaceOutsideFiles();
    GameRelease release = ReleaseOne();
    Publish(release);
    PublishLaunchListBytes(ListText(release.files) + UnsafeLines());

    RunUpdate();

    EXPECT_EQ(ResRequests("vornet_1.zip"), 1u);
    ExpectOutsideUntouched();
    EXPECT_TRUE(InstallComplete());
}

TEST_F(TraversalRunTest, StepsSkipUnsafeEntriesWhenCalledDirectly) {
    PlaceOutsideFiles();
    std::filesystem::create_directories(InstallHost());
    UpdateWorkflow workflow(m_config);
    UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
    UpdateWorkflowTest::ResourceHost(workflow) = platform::FromUtf8(m_server.Url() + "res/");
    testsupport::WriteHostFile(m_root / "list.txt", UnsafeLines());

    workflow.VerifyLaunchFiles(platform::FromUtf8(m_root / "list.txt"));
    // Puts the entry straight into the queue, past the comparison that would have dropped it, so
    // DownloadQueuedFiles has to refuse the path by itself.
    UpdateWorkflowTest::Queue(workflow, L"..\\new-outside.txt", L"1");
    workflow.DownloadQueuedFiles();

    ExpectOutsideUntouched();
    EXPECT_TRUE(m_server.Requests().empty());
}

} // namespace
