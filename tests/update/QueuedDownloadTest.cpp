// Queued files: taken in queue order (several under way at once), straight into the
// installation.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Text.h"

#include <algorithm>
#include <filesystem>

using namespace updatetest;

namespace {

// Drives DownloadQueuedFiles directly, so the install folder and the resource host that it relies
// on are set up by hand in the constructor.
class QueuedDownloadTest : public UpdateRunFixture {
public:
    // Both values keep their trailing separator because queued paths are appended to them: "res/"
    // and "top.txt" are requested as /res/top.txt.
    QueuedDownloadTest() : workflow(m_config) {
        std::filesystem::create_directories(InstallHost());
        UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
        UpdateWorkflowTest::ResourceHost(workflow) = platform::FromUtf8(m_server.Url() + "res/");
    }

    // Targets keep their query string and their repeats, in the order the server lists the
    // requests, so one comparison checks order, count and version together.
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const auto& request : m_server.Requests())
            targets.push_back(request.target);
        return targets;
    }

    UpdateWorkflow workflow;
};

TEST_F(QueuedDownloadTest, EmptyQueueDoesNothing) {
    workflow.DownloadQueuedFiles();
    EXPECT_TRUE(m_server.Requests().empty());
    // The constructor has made this folder; is_empty would throw if it did not exist.
    EXPECT_TRUE(std::filesystem::is_empty(InstallHost()));
}

TEST_F(QueuedDownloadTest, FetchesEveryQueuedFileWithTheDigestAsVersion) {
    testsupport::WriteHostFile(ResourceHost("top.txt"), "top");
    testsupport::WriteHostFile(ResourceHost("sub/deeper/b.txt"), "b");
    testsupport::WriteHostFile(ResourceHost("with space.txt"), "spaced");
    UpdateWorkflowTest::Queue(workflow, L"top.txt", L"1");
    UpdateWorkflowTest::Queue(workflow, L"sub\\deeper\\b.txt", L"2");
    UpdateWorkflowTest::Queue(workflow, L"top.txt", L"1");
    UpdateWorkflowTest::Queue(workflow, L"with space.txt", L"");

    workflow.DownloadQueuedFiles();

    // Under way together, so the host sees them in any order; a path queued twice is
    // asked twice.
    std::vector<std::string> targets = Targets();
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/res/sub/deeper/b.txt?v=2", "/res/top.txt?v=1",
                                                 "/res/top.txt?v=1", "/res/with%20space.txt?v="}));
    EXPECT_EQ(InstalledFile("top.txt"), "top");
    EXPECT_EQ(InstalledFile("sub/deeper/b.txt"), "b");
    EXPECT_EQ(InstalledFile("with space.txt"), "spaced");
    EXPECT_EQ(UpdateWorkflowTest::QueueSize(workflow), 0u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueuedDownloadTest, ForwardSlashesMakeNoFolders) {
    testsupport::WriteHostFile(ResourceHost("x/y/z.txt"), "z");
    UpdateWorkflowTest::Queue(workflow, L"x/y/z.txt", L"1");
    workflow.DownloadQueuedFiles();
    EXPECT_EQ(m_server.RequestCount("/res/x/y/z.txt"), 1u);
    // The file cannot be written where no folder exists: the fetch stops at the body's
    // start, with the path in the log and no curl failure box.
    EXPECT_FALSE(Installed("x"));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueuedDownloadTest, FailedFileIsReportedAndTheRestStillFetched) {
    testsupport::WriteHostFile(ResourceHost("b.txt"), "b");
    WriteInstalled("a.txt", "previous content");
    // a.txt is never put on the host, so its fetch fails; it is queued first to show that b.txt is
    // still reached.
    UpdateWorkflowTest::Queue(workflow, L"a.txt", L"1");
    UpdateWorkflowTest::Queue(workflow, L"b.txt", L"2");
    workflow.DownloadQueuedFiles();
    EXPECT_EQ(Boxes().size(), 1u);
    // The installed copy stays as it was, and nothing is left beside it.
    EXPECT_EQ(InstalledFile("a.txt"), "previous content");
    EXPECT_FALSE(Installed("a.txt.varnoq-part"));
    EXPECT_EQ(InstalledFile("b.txt"), "b");
}

TEST_F(QueuedDownloadTest, NoResourceHostFetchesNothing) {
    UpdateWorkflowTest::ResourceHost(workflow).clear();
    UpdateWorkflowTest::Queue(workflow, L"a.txt", L"1");
    workflow.DownloadQueuedFiles();
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_TRUE(Boxes().empty());
    // The entry is dropped, not kept for a later call, although nothing was requested and no box
    // appeared.
    EXPECT_EQ(UpdateWorkflowTest::QueueSize(workflow), 0u);
}

} // namespace
