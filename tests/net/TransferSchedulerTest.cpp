// Transfers run together by the scheduler against hosts that keep, close, refuse, cut,
// stall or turn connections away busy: every file arrives exact, and what the host saw
// (connections, requests) stays within what the scheduler promises.
#include "net/TransferScheduler.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/OneConnectionGate.h"
#include "tests/support/ResumeHost.h"

#include <algorithm>
#include <mutex>
#include <vector>

using namespace testsupport;

namespace {

// Sizes on both sides of kMinResumableSize.
std::string Content(size_t i) {
    return "file " + std::to_string(i) + " " + GeneratedContent(500 + ((i + 9) * 7919) % 150000);
}

std::string Name(size_t i) {
    return "f" + std::to_string(i) + ".bin";
}

class TransferSchedulerTest : public TransferTest {
protected:
    void PublishFiles(size_t count) {
        for (size_t i = 0; i < count; ++i)
            Publish(Name(i), Content(i));
    }

    // Fetches files 0 .. count-1 from base, maxTransfers at once; answers the order in
    // which they ended.
    std::vector<size_t> FetchAll(const std::string& base, size_t count, int maxTransfers,
                                 int* perHostAfter = nullptr) {
        TransferScheduler scheduler(maxTransfers);
        HttpDownloader together;
        together.UseScheduler(&scheduler);
        std::mutex mutex;
        std::vector<size_t> order;
        results.assign(count, -1);
        // As many threads as may be under way over HTTP/2: over HTTP/1.1 the scheduler
        // holds the ones beyond maxTransfers back.
        RunTogether(count, static_cast<size_t>(scheduler.MostUnderWay()), [&](size_t i) {
            ResumableDownload download;
            download.url = platform::FromUtf8(base + Name(i));
            download.partPath = Local("got/" + Name(i));
            download.shownPath = download.partPath;
            download.withProgress = false;
            download.makeFolder = true;
            const int code = together.DownloadResumable(download);
            std::lock_guard<std::mutex> lock(mutex);
            results[i] = code;
            order.push_back(i);
        });
        if (perHostAfter)
            *perHostAfter = scheduler.ConnectionsPerHost();
        return order;
    }

    void ExpectAllExact(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(0, results[i]) << Name(i);
            EXPECT_EQ(Content(i), Stored("got/" + Name(i))) << Name(i);
        }
        EXPECT_TRUE(boxes.Texts().empty());
    }

    std::vector<int> results;
    EnvScope quickRetries{"VARNOQ_RETRY_PAUSE_MS", "0"};
    EnvScope shortStalls{"VARNOQ_STALL_SECONDS", "1"};
};

TEST_F(TransferSchedulerTest, ManyFilesGoOverAFewKeptConnections) {
    PublishFiles(40);
    const std::vector<size_t> order = FetchAll(server.Url(), 40, 4);
    EXPECT_EQ(40u, order.size());
    ExpectAllExact(40);
    EXPECT_EQ(40u, server.Requests().size());
    EXPECT_GE(server.Connections(), 1u);
    EXPECT_LE(server.Connections(), 4u);
}

TEST_F(TransferSchedulerTest, AHostThatClosesAfterEveryAnswerGetsAConnectionPerFile) {
    HttpServer closing;
    closing.ServeFolder(dir / "www");
    closing.CloseAfterEveryAnswer();
    ASSERT_TRUE(closing.Start());
    PublishFiles(20);
    FetchAll(closing.Url(), 20, 4);
    ExpectAllExact(20);
    EXPECT_EQ(20u, closing.Requests().size());
    EXPECT_EQ(20u, closing.Connections());
}

TEST_F(TransferSchedulerTest, BusyAnswersAreWaitedOutPerTransfer) {
    PublishFiles(20);
    server.AnswerBusy(6, 503, {{"Retry-After", "1"}});
    FetchAll(server.Url(), 20, 8);
    ExpectAllExact(20);
    EXPECT_EQ(0u, server.BusyLeft());
    EXPECT_EQ(26u, server.Requests().size());
    // An error answer ends its connection; the others are kept.
    EXPECT_LE(server.Connections(), 8u + 6u);
}

TEST_F(TransferSchedulerTest, AHostThatRefusesASecondConnectionIsAskedOnOne) {
    PublishFiles(20);
    OneConnectionGate gate(server.Port());
    ASSERT_TRUE(gate.Start());
    int perHost = 0;
    FetchAll(gate.Url(), 20, 8, &perHost);
    ExpectAllExact(20);
    // The refused connections never reached the host; no file was asked twice.
    EXPECT_EQ(20u, server.Requests().size());
    if (gate.Refused() > 0) {
        EXPECT_EQ(1, perHost);
    }
    EXPECT_LE(gate.Carried(), 2u);
}

TEST_F(TransferSchedulerTest, ASlowFileEndsLastWithoutHoldingTheOthers) {
    PublishFiles(12);
    HttpRoute slow;
    slow.body = Content(0);
    slow.delayMs = 800;
    server.SetRoute("/" + Name(0), slow);
    const std::vector<size_t> order = FetchAll(server.Url(), 12, 4);
    ExpectAllExact(12);
    ASSERT_EQ(12u, order.size());
    // Completions come in any order: the others went on beside the slow one (on a
    // loaded machine one of them may be as slow).
    const size_t slowAt =
        static_cast<size_t>(std::find(order.begin(), order.end(), 0u) - order.begin());
    EXPECT_GE(slowAt, 8u);
    EXPECT_EQ(12u, server.Requests().size());
}

TEST_F(TransferSchedulerTest, ACutAndStalledFileIsContinuedAmongTheOthers) {
    ResumeHost host;
    ASSERT_TRUE(host.Start());
    for (size_t i = 0; i < 12; ++i)
        host.SetFile("/" + Name(i), ResumeFile{Content(i), "\"e" + std::to_string(i) + "\"", "",
                                               RangeHandling::Honour});
    // The first file of the list is large: its first answer stops, stalls, and is cut.
    ASSERT_GE(Content(0).size(), kMinResumableSize);
    host.CutAnswers("/" + Name(0), {AnswerCut{30000, 1500}});
    FetchAll(host.Url(), 12, 4);
    ExpectAllExact(12);
    const std::vector<ResumeRequest> asked = host.Requests("/" + Name(0));
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ("bytes=30000-", asked[1].range);
}

} // namespace
