// The launch list steps one by one: fetching, comparing and queueing, missing files, and
// the digest check after a fetch.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Text.h"
#include "sys/Log.h"

#include <filesystem>
#include <optional>

using namespace updatetest;
using testsupport::HostExists;
using testsupport::Md5Hex;
using testsupport::WriteHostFile;

namespace {

using Queue = std::vector<std::pair<std::string, std::string>>;

// Sets the install folder and resource host directly in the workflow, which a whole run would
// otherwise have to establish, so that a test can call one step alone and look at the state it
// leaves.
class LaunchListTest : public UpdateRunFixture {
public:
    LaunchListTest() : workflow(m_config) {
        std::filesystem::create_directories(InstallHost());
        UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
        UpdateWorkflowTest::ResourceHost(workflow) = platform::FromUtf8(m_server.Url() + "res/");
    }

    // Empties the queue through PopQueuedFile and returns the entries in the order they came out.
    // A second call finds nothing, so a test has to compare the result of the first.
    Queue Drain() {
        Queue queue;
        std::wstring path;
        std::wstring md5;
        while (workflow.PopQueuedFile(path, md5))
            queue.emplace_back(platform::ToUtf8(path), platform::ToUtf8(md5));
        // The pop that ends the loop must clear both strings; otherwise a caller could take the
        // last entry's path and digest for another file.
        EXPECT_TRUE(path.empty());
        EXPECT_TRUE(md5.empty());
        return queue;
    }

    UpdateWorkflow workflow;
};

struct CompareCase {
    const char* name;
    std::optional<std::string> published; // nullopt: the host answers 404
    std::optional<std::string> saved;     // nullopt: no saved list
    // Host paths with forward slashes, while the lists use backslashes: "sub/b.txt" here is
    // "sub\\b.txt" there.
    std::vector<std::string> present;     // files on disk
    // Compared as a sequence, so the order counts as well as the content.
    Queue queue;
    // Tells whether a saved list exists, even an empty one.
    bool savedFound;
};

// GoogleTest finds this overload through the argument's namespace and prints the name instead of a
// dump of the struct's bytes.
void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class CompareLaunchListsTest : public LaunchListTest,
                               public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareLaunchListsTest, QueuesWhatIsStale) {
    const CompareCase& c = GetParam();
    if (c.published)
        PublishLaunchListBytes(*c.published);
    if (c.saved)
        WriteInstalled("launchmd5.txt", *c.saved);
    for (const std::string& file : c.present)
        WriteInstalled(file, "content of " + file);

    std::wstring listPath;
    bool found = false;
    workflow.CompareLaunchLists(L"D:\\tovr\\", listPath, found);

    EXPECT_EQ(Drain(), c.queue);
    EXPECT_EQ(found, c.savedFound);
    const std::wstring expectedPath = workflow.TempPath(L"launchmd5.txt");
    EXPECT_EQ(listPath, expectedPath);
    EXPECT_EQ(UpdateWorkflowTest::NewLaunchListPath(workflow), expectedPath);
    // Comparing deletes nothing.
    for (const std::string& file : c.present)
        EXPECT_TRUE(Installed(file)) << file;
}

// In the first case B.dll and a.txt go from 1 to 2 and are queued in map order, capital B before
// small a. C.dat is unchanged but not on disk, so it follows after the changed ones; d.txt is
// unchanged and present, so it is left out. A missing saved list queues the same as an empty one
// and differs only in savedFound. Entries found only in the saved list are not queued, even when
// the file is absent.
const CompareCase kCompareCases[] = {
    {"ChangedInKeyOrderThenAbsentUnchanged",
     "B.dll:2\nC.dat:3\na.txt:2\nd.txt:4\n",
     "B.dll:1\nC.dat:3\na.txt:1\nd.txt:4\n",
     {"B.dll", "a.txt", "d.txt"},
     {{"B.dll", "2"}, {"a.txt", "2"}, {"C.dat", "3"}},
     true},
    {"EqualListsAllPresent",
     "a.txt:1\nsub\\b.txt:2\n",
     "a.txt:1\nsub\\b.txt:2\n",
     {"a.txt", "sub/b.txt"},
     {},
     true},
    {"EntryOnlyInSavedList", "a.txt:1\n", "a.txt:1\nold.txt:9\n", {"a.txt", "old.txt"}, {}, true},
    {"DigestTextDiffersInCaseOnly",
     "a.txt:ABC\n",
     "a.txt:abc\n",
     {"a.txt"},
     {{"a.txt", "ABC"}},
     true},
    {"PathDiffersInCaseOnly", "A.TXT:1\n", "a.txt:1\n", {"a.txt"}, {{"A.TXT", "1"}}, true},
    {"LineWithoutColonIgnored", "no colon here\na.txt:1\n", "", {}, {{"a.txt", "1"}}, true},
    {"EmptyDigestText", "a.txt:\n", "a.txt:1\n", {"a.txt"}, {{"a.txt", ""}}, true},
    {"CrLfLineEnds", "a.txt:1\r\nb.txt:2\r\n", "a.txt:1\nb.txt:2\n", {"a.txt", "b.txt"}, {}, true},
    {"SavedListEmpty",
     "a.txt:1\nb.txt:2\n",
     "",
     {"a.txt", "b.txt"},
     {{"a.txt", "1"}, {"b.txt", "2"}},
     true},
    {"SavedListMissing",
     "a.txt:1\nb.txt:2\n",
     std::nullopt,
     {"a.txt"},
     {{"a.txt", "1"}, {"b.txt", "2"}},
     false},
    {"PublishedListMissing", std::nullopt, "a.txt:1\n", {}, {}, true},
    {"LaterLineWins", "a.txt:1\na.txt:2\n", "a.txt:2\n", {"a.txt"}, {}, true},
};

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, CompareLaunchListsTest, ::testing::ValuesIn(kCompareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LaunchListTest, EmptyInstallDirComparesNothing) {
    PublishLaunchListBytes("a.txt:1\n");
    // An entry queued beforehand shows that the early return leaves the queue alone. The path
    // starts with text and found starts as true, so the checks notice a path that is not cleared
    // or a flag that is reset.
    UpdateWorkflowTest::Queue(workflow, L"queued.txt", L"5");
    std::wstring listPath = L"untouched";
    bool found = true;
    workflow.CompareLaunchLists(L"", listPath, found);
    EXPECT_EQ(listPath, L"");
    EXPECT_TRUE(found);
    EXPECT_EQ(Drain(), (Queue{{"queued.txt", "5"}}));
}

TEST_F(LaunchListTest, FetchAsksForTheManifestsListVersion) {
    PublishLaunchListBytes("a.txt:1\n");
    UpdateWorkflowTest::ChangedEntries(workflow) = {{L"launchmd5", L"7"}};
    workflow.FetchLaunchList();
    UpdateWorkflowTest::ChangedEntries(workflow).clear();
    workflow.FetchLaunchList();

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/res/launchmd5.txt?v=7");
    EXPECT_EQ(requests[1].target, "/res/launchmd5.txt?v=");
    EXPECT_EQ(testsupport::ReadHostFile(TempHost("launchmd5.txt")), "a.txt:1\n");
}

TEST_F(LaunchListTest, NoResourceHostFetchesNothingAndDropsAnOldDownload) {
    WriteHostFile(TempHost("launchmd5.txt"), "left:1\n");
    UpdateWorkflowTest::ResourceHost(workflow).clear();
    std::wstring listPath;
    bool found = false;
    workflow.CompareLaunchLists(L"D:\\tovr\\", listPath, found);
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_FALSE(HostExists(TempHost("launchmd5.txt")));
    EXPECT_EQ(Drain(), Queue{});
}

TEST_F(LaunchListTest, MissingFilesAreThoseThatCannotBeOpened) {
    // The digests do not match the contents written below, yet present.txt and sub\\x.txt are not
    // reported: only opening counts here. A folder under a listed name cannot be opened as a file
    // and is reported with its digest text.
    WriteInstalled("launchmd5.txt", "present.txt:1\nabsent.txt:2\nfolder:3\nsub\\x.txt:4\n");
    WriteInstalled("present.txt", "p");
    WriteInstalled("sub/x.txt", "x");
    std::filesystem::create_directories(InstallHost("folder"));
    const KeyValueMap missing = workflow.FindMissingLaunchFiles();
    EXPECT_EQ(missing, (KeyValueMap{{L"absent.txt", L"2"}, {L"folder", L"3"}}));
    EXPECT_EQ(UpdateWorkflowTest::QueueSize(workflow), 0u);
}

TEST_F(LaunchListTest, NoSavedListMeansNothingMissing) {
    EXPECT_TRUE(workflow.FindMissingLaunchFiles().empty());
}

TEST_F(LaunchListTest, VerifyRemovesOnlyFilesWithAnotherDigest) {
    std::string upper = Md5Hex("upper");
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Verification ignores the letter case of a digest, unlike CompareLaunchLists, which queues
    // "ABC" against "abc". The entry for short.txt has lost its first digit; 31 digits cannot
    // equal a whole digest, so the file goes although its content is the one hashed.
    const std::string list = "good.txt:" + Md5Hex("good") + "\nupper.txt:" + upper +
                             "\nbad.txt:" + Md5Hex("expected") + "\nabsent.txt:" + Md5Hex("x") +
                             "\nfolder:" + Md5Hex("") + "\nshort.txt:" + Md5Hex("short").substr(1) +
                             "\n";
    WriteHostFile(m_root / "list.txt", list);
    WriteInstalled("good.txt", "good");
    WriteInstalled("upper.txt", "upper");
    WriteInstalled("bad.txt", "something else");
    WriteInstalled("short.txt", "short");
    WriteInstalled("unlisted.txt", "unlisted");
    std::filesystem::create_directories(InstallHost("folder"));

    workflow.VerifyLaunchFiles(platform::FromUtf8(m_root / "list.txt"));

    EXPECT_TRUE(Installed("good.txt"));
    EXPECT_TRUE(Installed("upper.txt"));
    EXPECT_FALSE(Installed("bad.txt"));
    EXPECT_FALSE(Installed("short.txt"));
    EXPECT_FALSE(Installed("absent.txt"));
    EXPECT_TRUE(Installed("folder"));
    EXPECT_TRUE(Installed("unlisted.txt"));
}

TEST_F(LaunchListTest, VerifyWithoutAListChecksNothing) {
    WriteInstalled("bad.txt", "something else");
    // The installed list names bad.txt with another digest, so falling back to it when no list is
    // given would delete the file.
    WriteInstalled("launchmd5.txt", "bad.txt:" + Md5Hex("expected") + "\n");
    workflow.VerifyLaunchFiles(L"");
    workflow.VerifyLaunchFiles(platform::FromUtf8(m_root / "no-such-list.txt"));
    EXPECT_TRUE(Installed("bad.txt"));
}

TEST_F(LaunchListTest, VerifyHashesLargeFilesWhole) {
    // With 17 bytes beyond 3 MiB, the file does not end on a power-of-two block boundary. big2.bin
    // differs in its last byte alone, so hashing that stopped before the end would take both files
    // for equal.
    const std::string big = testsupport::GeneratedContent(3 * 1024 * 1024 + 17);
    WriteInstalled("big.bin", big);
    WriteInstalled("big2.bin", big.substr(0, big.size() - 1) + "!");
    WriteHostFile(m_root / "list.txt",
                  "big.bin:" + Md5Hex(big) + "\nbig2.bin:" + Md5Hex(big) + "\n");
    workflow.VerifyLaunchFiles(platform::FromUtf8(m_root / "list.txt"));
    EXPECT_TRUE(Installed("big.bin"));
    EXPECT_FALSE(Installed("big2.bin"));
}

} // namespace
