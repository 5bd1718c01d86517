// The launch lists are streamed rather than mapped: a path named on several lines still
// counts once, with its last line, in the comparison, the check after a fetch and the
// program's check of an installation.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Text.h"
#include "update/lists/InstallCheck.h"
#include "update/lists/LaunchListEntry.h"

#include <filesystem>

using namespace updatetest;
using testsupport::Md5Hex;
using testsupport::WriteHostFile;

namespace {

using Queue = std::vector<std::pair<std::string, std::string>>;

class StreamedListsTest : public UpdateRunFixture {
public:
    // The base constructor has filled m_config before the workflow member is built from it. The
    // tests call single steps, so the installation folder and download address are set by hand;
    // both must end in a separator, as file paths are appended to them.
    StreamedListsTest() : workflow(m_config) {
        std::filesystem::create_directories(InstallHost());
        UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
        UpdateWorkflowTest::ResourceHost(workflow) = platform::FromUtf8(m_server.Url() + "res/");
    }

    // Runs one comparison of a published list with a saved one and returns what it queued, in the
    // order the entries are popped. Popping until false also leaves the queue empty.
    Queue Compare(const std::string& published, const std::string& saved) {
        PublishLaunchListBytes(published);
        WriteInstalled("launchmd5.txt", saved);
        std::wstring listPath;
        bool found = false;
        workflow.CompareLaunchLists(L"D:\\tovr\\", listPath, found);
        Queue queue;
        std::wstring path;
        std::wstring md5;
        while (workflow.PopQueuedFile(path, md5))
            queue.emplace_back(platform::ToUtf8(path), platform::ToUtf8(md5));
        return queue;
    }

    UpdateWorkflow workflow;
};

struct RepeatCase {
    const char* name;
    std::string published;
    std::string saved;
    Queue queue;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const RepeatCase& c, std::ostream* os) {
    *os << c.name;
}

class RepeatedPathTest : public StreamedListsTest,
                         public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedPathTest, LastLineOfAPathDecides) {
    // With a.txt present, only a differing MD5 can queue it; b.txt, z.txt and B.dll are never
    // written, so they can be queued for their absence alone.
    WriteInstalled("a.txt", "a");
    EXPECT_EQ(Compare(GetParam().published, GetParam().saved), GetParam().queue);
}

// In ManyPathsInKeyOrder, B.dll ends at 3 against a saved 2 and z.txt is 1 against 9, so both are
// queued as changed, capitals sorting first. b.txt is equal in both lists but absent, so it
// follows them; a.txt is equal and present, so it is left out.
INSTANTIATE_TEST_SUITE_P(
    Lists, RepeatedPathTest,
    ::testing::Values(
        RepeatCase{"PublishedEarlierLineChanged", "a.txt:2\na.txt:1\n", "a.txt:1\n", {}},
        RepeatCase{
            "PublishedLaterLineChanged", "a.txt:1\na.txt:2\n", "a.txt:1\n", {{"a.txt", "2"}}},
        RepeatCase{"SavedEarlierLineDiffers", "a.txt:1\n", "a.txt:2\na.txt:1\n", {}},
        RepeatCase{"SavedLaterLineDiffers", "a.txt:1\n", "a.txt:1\na.txt:2\n", {{"a.txt", "1"}}},
        RepeatCase{
            "AbsentFileRepeatedIsQueuedOnce", "b.txt:1\nb.txt:1\n", "b.txt:1\n", {{"b.txt", "1"}}},
        RepeatCase{"ManyPathsInKeyOrder",
                   "z.txt:1\nB.dll:2\nb.txt:1\nB.dll:3\na.txt:1\n",
                   "z.txt:9\nB.dll:2\nb.txt:1\na.txt:1\n",
                   {{"B.dll", "3"}, {"z.txt", "1"}, {"b.txt", "1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamedListsTest, CheckAfterAFetchTakesTheLastLineOfAPath) {
    WriteInstalled("keep.txt", "keep");
    WriteInstalled("drop.txt", "drop");
    WriteHostFile(m_root / "list.txt",
                  "keep.txt:" + Md5Hex("other") + "\nkeep.txt:" + Md5Hex("keep") +
                      "\ndrop.txt:" + Md5Hex("drop") + "\ndrop.txt:" + Md5Hex("other") + "\n");
    // The first line of keep.txt is wrong and its last right; for drop.txt it is the other way
    // round. Only drop.txt may fail, and the check also deletes the file that failed.
    const std::vector<std::wstring> failing =
        workflow.VerifyLaunchFiles(platform::FromUtf8(m_root / "list.txt"));
    EXPECT_EQ(failing, std::vector<std::wstring>{L"drop.txt"});
    EXPECT_TRUE(Installed("keep.txt"));
    EXPECT_FALSE(Installed("drop.txt"));
}

TEST_F(StreamedListsTest, InstallationCheckCountsARepeatedPathOnce) {
    WriteInstalled("a.txt", "a");
    WriteInstalled("b.txt", "b");
    // Five lines name three paths. b.txt matches by its last line, a.txt fails by its last line
    // although its first one matched, and c.txt has no file, which gives 3 checked and 2 failed.
    WriteInstalled("launchmd5.txt", "b.txt:" + Md5Hex("x") + "\na.txt:" + Md5Hex("a") +
                                        "\nb.txt:" + Md5Hex("b") + "\nc.txt:" + Md5Hex("a") +
                                        "\na.txt:" + Md5Hex("x") + "\n");
    const InstallCheckResult check = CheckInstalledLaunchFiles(L"D:\\tovr\\");
    EXPECT_TRUE(check.listFound);
    EXPECT_EQ(check.checkedFiles, 3u);
    EXPECT_EQ(check.failedPaths, (std::vector<std::wstring>{L"a.txt", L"c.txt"}));
}

TEST_F(StreamedListsTest, AFileDeletedByTheCleaningIsFetchedAlthoughPresentAtTheStart) {
    // The start's presence pass no longer holds once the cleaning deleted files: the
    // unchanged entry whose file went with StreamingAssets is fetched again.
    GameRelease release;
    release.files = {{"stepora.exe", "game"},
                     {"stepora_Data\\StreamingAssets\\a.bundle", "bundle"}};
    InstallFromScratch(release);
    // The new mainclient value is what brings on the cleaning, and the new launchmd5 value has the
    // lists compared. The bundle's text stays the same, so its MD5 alone would give no reason to
    // fetch it.
    release.mainclient = "2";
    release.launchmd5 = "2";
    release.files["stepora.exe"] = "game v2";
    Publish(release);
    RunUpdate();
    // InstallFromScratch cleared the request log, so this one request belongs to the second run.
    EXPECT_EQ(ResRequests("stepora_Data/StreamingAssets/a.bundle"), 1u);
    EXPECT_TRUE(InstallComplete());
}

TEST_F(StreamedListsTest, EachFileIsLookedUpOnceForPresenceWhenNothingIsCleaned) {
    // Only the list changed: nothing is cleaned, so the comparison takes the start's
    // presence pass instead of looking at every unchanged file again.
    GameRelease release;
    release.files["stepora.exe"] = "game";
    for (int i = 0; i < 20; ++i)
        release.files["stepora_Data\\f" + std::to_string(i) + ".bin"] = "v1 " + std::to_string(i);
    InstallFromScratch(release);
    release.launchmd5 = "2";
    release.files["stepora_Data\\f3.bin"] = "v2";
    Publish(release);
    const uint64_t before = PresenceLookUps();
    RunUpdate();
    // The presence pass (every listed file), the look for the saved list, and the pass
    // that records the committed list's files (the fetched one looked at again after its
    // digest, to record it only as it was digested).
    EXPECT_EQ(PresenceLookUps() - before, 2 * release.files.size() + 2);
    EXPECT_EQ(ResRequests("stepora_Data/f3.bin"), 1u);
    EXPECT_EQ(ResRequests("stepora_Data/f4.bin"), 0u);
    EXPECT_TRUE(InstallComplete());
}

} // namespace
