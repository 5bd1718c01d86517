// Queued files whose bodies are put in place on a second thread while the next ones
// arrive: a connection cut in the middle of the queue, a body that does not match its
// digest, a part that cannot be written and a path queued again while its first body
// still waits all end with every file exact or reported, and nothing beside them.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Text.h"
#include "tests/support/ResumeHost.h"

#include <filesystem>
#ifndef _WIN32
#include "tests/support/FileSizeLimit.h"
#endif

using namespace updatetest;
using namespace testsupport;

namespace {

constexpr int kFiles = 6;

class QueuedPlacementTest : public UpdateRunFixture {
public:
    QueuedPlacementTest() : workflow(m_config) {
        std::filesystem::create_directories(InstallHost());
        UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
    }

    void SetUp() override {
        ASSERT_TRUE(host.Start());
        UpdateWorkflowTest::ResourceHost(workflow) = platform::FromUtf8(host.Url() + "res/");
    }

    static std::string Name(int i) { return "data\\f" + std::to_string(i) + ".bin"; }
    static std::string HostPath(int i) { return "/res/data/f" + std::to_string(i) + ".bin"; }
    static std::string Content(int i) {
        // Small bodies of different sizes, all kept in memory on their way.
        return "new " + std::to_string(i) + GeneratedContent(1000 + 9000 * i);
    }

    // Publishes every file, installs an older copy of each and queues them in order.
    void PublishAndQueue() {
        for (int i = 0; i < kFiles; ++i) {
            host.SetFile(HostPath(i),
                         ResumeFile{Content(i), "\"e" + std::to_string(i) + "\"", "", {}});
            WriteInstalled("data/f" + std::to_string(i) + ".bin", "old " + std::to_string(i));
            UpdateWorkflowTest::Queue(workflow, platform::FromUtf8(Name(i)),
                                      platform::FromUtf8(Md5Hex(Content(i))));
        }
    }

    // Nothing but the files themselves in their folder: no part, no record.
    std::vector<std::string> LeftBeside() const {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(InstallHost("data"))) {
            const std::string name = entry.path().filename().string();
            if (name.find(".varnoq") != std::string::npos)
                left.push_back(name);
        }
        return left;
    }

    EnvScope quickRetries{"VARNOQ_RETRY_PAUSE_MS", "0"};
    ResumeHost host;
    UpdateWorkflow workflow;
};

struct CutCase {
    const char* name;
    std::vector<AnswerCut> cuts; // for the third file
    bool fetched;                // whether it arrives within the run
};

class CutInTheQueue : public QueuedPlacementTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutInTheQueue, EveryFileEndsExactOrReported) {
    const CutCase& c = GetParam();
    PublishAndQueue();
    host.CutAnswers(HostPath(2), c.cuts);

    workflow.DownloadQueuedFiles();

    for (int i = 0; i < kFiles; ++i) {
        const std::string installed = InstalledFile("data/f" + std::to_string(i) + ".bin");
        if (i == 2 && !c.fetched)
            EXPECT_EQ("old 2", installed);
        else
            EXPECT_EQ(Content(i), installed) << "file " << i;
    }
    EXPECT_TRUE(LeftBeside().empty());
    const std::set<std::wstring> failed = UpdateWorkflowTest::FailedFetches(workflow);
    if (c.fetched) {
        EXPECT_TRUE(failed.empty());
        EXPECT_TRUE(Boxes().empty());
        EXPECT_EQ(c.cuts.size() + 1, host.Requests(HostPath(2)).size());
    } else {
        EXPECT_EQ(std::set<std::wstring>{platform::FromUtf8(Name(2))}, failed);
        ASSERT_EQ(1u, Boxes().size());
        EXPECT_NE(std::wstring::npos, Boxes()[0].find(L"f2.bin"));
    }
    // The bodies of a cut answer never reach the file: each one was fetched whole again.
    for (const ResumeRequest& request : host.Requests(HostPath(2)))
        EXPECT_EQ("", request.range);
}

INSTANTIATE_TEST_SUITE_P(
    QueuedPlacement, CutInTheQueue,
    ::testing::Values(CutCase{"CutOnceMidBody", {AnswerCut{5000, 0}}, true},
                      CutCase{"CutOnceAfterTheHead", {AnswerCut{0, 0}}, true},
                      CutCase{"CutTwice", {AnswerCut{100, 0}, AnswerCut{15000, 0}}, true},
                      CutCase{"CutAtEveryAttempt", std::vector<AnswerCut>(5, AnswerCut{5000, 0}),
                              false}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(QueuedPlacementTest, EveryFileIsAskedOnceWhileSeveralAreUnderWay) {
    PublishAndQueue();
    workflow.DownloadQueuedFiles();
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(Content(i), InstalledFile("data/f" + std::to_string(i) + ".bin")) << i;
        EXPECT_EQ(1u, host.Requests(HostPath(i)).size()) << i;
    }
    EXPECT_TRUE(LeftBeside().empty());
    EXPECT_TRUE(UpdateWorkflowTest::FailedFetches(workflow).empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueuedPlacementTest, ACutFileAmongOthersUnderWayIsAskedAgain) {
    PublishAndQueue();
    // The second file is cut while the first one and the others are under way beside it.
    host.CutAnswers(HostPath(1), {AnswerCut{4000, 0}});
    workflow.DownloadQueuedFiles();
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(Content(i), InstalledFile("data/f" + std::to_string(i) + ".bin")) << i;
    EXPECT_EQ(2u, host.Requests(HostPath(1)).size());
    EXPECT_TRUE(LeftBeside().empty());
    EXPECT_TRUE(UpdateWorkflowTest::FailedFetches(workflow).empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueuedPlacementTest, AHostCuttingEveryFirstAnswerIsAskedOnceMorePerFile) {
    PublishAndQueue();
    for (int i = 0; i < kFiles; ++i)
        host.CutAnswers(HostPath(i), {AnswerCut{500, 0}});
    workflow.DownloadQueuedFiles();
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(Content(i), InstalledFile("data/f" + std::to_string(i) + ".bin")) << i;
    // Every file is asked twice: its cut answer, then the whole one.
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(2u, host.Requests(HostPath(i)).size()) << i;
    EXPECT_TRUE(UpdateWorkflowTest::FailedFetches(workflow).empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueuedPlacementTest, BodyNotMatchingItsDigestKeepsTheInstalledCopy) {
    PublishAndQueue();
    host.SetFile(HostPath(1), ResumeFile{"damaged on the way", "\"d\"", "", {}});
    workflow.DownloadQueuedFiles();
    EXPECT_EQ("old 1", InstalledFile("data/f1.bin"));
    EXPECT_EQ(Content(0), InstalledFile("data/f0.bin"));
    EXPECT_EQ(Content(5), InstalledFile("data/f5.bin"));
    EXPECT_TRUE(LeftBeside().empty());
    EXPECT_EQ(std::set<std::wstring>{platform::FromUtf8(Name(1))},
              UpdateWorkflowTest::FailedFetches(workflow));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(QueuedPlacementTest, PathQueuedAgainEndsWithItsLaterBody) {
    // The first answer is small (kept in memory until placed); the second one, large, is
    // written to the same temporary name as it arrives.
    const std::string first = "first " + GeneratedContent(3000);
    const std::string later = "later " + GeneratedContent(300000);
    host.SetFile("/res/data/again.bin", ResumeFile{first, "\"a1\"", "", {}});
    host.ChangeAfterAnswers("/res/data/again.bin", 1, ResumeFile{later, "\"a2\"", "", {}});
    WriteInstalled("data/again.bin", "old");
    for (int round = 0; round < 2; ++round) {
        UpdateWorkflowTest::Queue(workflow, L"data\\again.bin",
                                  platform::FromUtf8(Md5Hex(round == 0 ? first : later)));
        UpdateWorkflowTest::Queue(workflow, L"data\\between.bin", L"");
        host.SetFile("/res/data/between.bin", ResumeFile{"between", "", "", {}});
    }
    workflow.DownloadQueuedFiles();
    EXPECT_EQ(later, InstalledFile("data/again.bin"));
    EXPECT_EQ("between", InstalledFile("data/between.bin"));
    EXPECT_TRUE(LeftBeside().empty());
    EXPECT_TRUE(UpdateWorkflowTest::FailedFetches(workflow).empty());
    // Each answer once: the later entry waited for the earlier one to end.
    EXPECT_EQ(2u, host.Requests("/res/data/again.bin").size());
}

#ifndef _WIN32
// Linux only: the limit on a process's file sizes stands in for a full disk.
TEST_F(QueuedPlacementTest, PartThatCannotBeWrittenIsReportedAndTheRestPlaced) {
    PublishAndQueue();
    // Writes past 32 KiB fail, as on a full disk: the files of 37 KiB and more.
    {
        FileSizeLimit limit(32 * 1024);
        ASSERT_TRUE(limit.Applied());
        workflow.DownloadQueuedFiles();
    }

    std::set<std::wstring> expectedFailed;
    std::vector<std::wstring> expectedBoxes;
    for (int i = 0; i < kFiles; ++i) {
        const std::string relative = "data/f" + std::to_string(i) + ".bin";
        if (Content(i).size() <= 32 * 1024) {
            EXPECT_EQ(Content(i), InstalledFile(relative)) << relative;
            continue;
        }
        EXPECT_EQ("old " + std::to_string(i), InstalledFile(relative)) << relative;
        expectedFailed.insert(platform::FromUtf8(Name(i)));
        expectedBoxes.push_back(L"curl download failed! errorno is 23, error url is " +
                                platform::FromUtf8(host.Url()) + L"res/data/f" +
                                std::to_wstring(i) + L".bin?v=" +
                                platform::FromUtf8(Md5Hex(Content(i))));
    }
    ASSERT_FALSE(expectedFailed.empty());
    EXPECT_EQ(expectedFailed, UpdateWorkflowTest::FailedFetches(workflow));
    // Told in the order of the list, whether the body streamed into its part or was held
    // for the placement thread, and whichever failed first.
    EXPECT_EQ(expectedBoxes, Boxes());
    EXPECT_TRUE(LeftBeside().empty());
}
#endif

} // namespace
