// Waiting out a busy or failing resource host: the pauses' schedule, what is tried again,
// Retry-After in both forms, and the mirrors of a host (also for a damaged whole body),
// against real hosts on 127.0.0.1.
#include "net/BodyCheck.h"
#include "net/HostMirrors.h"
#include "net/TransferRetry.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/Sockets.h"

#include <algorithm>
#include <ctime>

using namespace testsupport;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// An HTTP date (RFC 7231 IMF-fixdate) this many seconds from now.
std::string HttpDateIn(int secondsAhead) {
    const std::time_t at = std::time(nullptr) + secondsAhead;
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &at);
#else
    gmtime_r(&at, &parts);
#endif
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

milliseconds Gap(const HttpRequestRecord& earlier, const HttpRequestRecord& later) {
    return std::chrono::duration_cast<milliseconds>(later.at - earlier.at);
}

// A port on 127.0.0.1 where nothing listens: a host that is down.
std::string DownHostUrl() {
    HttpServer closed;
    EXPECT_TRUE(closed.Start());
    const std::string url = closed.Url();
    closed.Stop();
    return url;
}

} // namespace

TEST(RetrySchedule, PausesAreJitteredBelowADoublingBoundAfterRetryAfter) {
    RetrySchedule schedule(milliseconds(100));
    milliseconds bound(100);
    for (int round = 1; round < RetrySchedule::kMaxBusyRounds; ++round) {
        SCOPED_TRACE(round);
        const std::optional<milliseconds> pause = schedule.NextPause(true, seconds(0));
        ASSERT_TRUE(pause);
        EXPECT_GE(pause->count(), 0);
        EXPECT_LE(*pause, bound);
        bound = std::min(bound * 2, milliseconds(100 * 60));
    }
    EXPECT_FALSE(schedule.NextPause(true, seconds(0))) << "gives up after its rounds";

    RetrySchedule honouring(milliseconds(100));
    const std::optional<milliseconds> pause = honouring.NextPause(true, seconds(2));
    ASSERT_TRUE(pause);
    EXPECT_GE(*pause, milliseconds(2000));
    EXPECT_LE(*pause, milliseconds(2100));
}

TEST(RetrySchedule, CutConnectionsGiveUpSoonerAndAHostThatAsksTooMuchIsNotWaitedFor) {
    RetrySchedule cut(milliseconds(0));
    for (int round = 1; round < RetrySchedule::kMaxCutRounds; ++round)
        EXPECT_TRUE(cut.NextPause(false, seconds(0)));
    EXPECT_FALSE(cut.NextPause(false, seconds(0)));

    // Retry-After is capped; the capped waits together stay within the total.
    RetrySchedule greedy(milliseconds(0));
    const std::optional<milliseconds> first = greedy.NextPause(true, seconds(100000));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, RetrySchedule::kMaxRetryAfter);
    EXPECT_FALSE(greedy.NextPause(true, seconds(100000)));
    EXPECT_LE(greedy.Waited(), RetrySchedule::kMaxTotalWait);
}

TEST(RetrySchedule, PausesOfManyClientsAreSpreadOverTheWholeBound) {
    // Full jitter: 30 draws of one bound fill its tenths instead of meeting in one.
    std::vector<int> tenths(10, 0);
    for (int i = 0; i < 30; ++i)
        ++tenths[std::min<int64_t>(9, RandomPauseUpTo(milliseconds(1000)).count() / 100)];
    const auto filled = std::count_if(tenths.begin(), tenths.end(), [](int n) { return n > 0; });
    EXPECT_GE(filled, 6);
    EXPECT_LE(*std::max_element(tenths.begin(), tenths.end()), 12);
}

TEST(FailureKinds, BusyAnswersAndCutsArePassingTheRestStands) {
    struct Case {
        int code;
        long status;
        bool connectedBefore;
        bool bodyRefused;
        FailureKind kind;
    };
    const Case cases[] = {
        {22, 503, false, false, FailureKind::Passing},
        {22, 429, false, false, FailureKind::Passing},
        {22, 502, false, false, FailureKind::Passing},
        {22, 504, false, false, FailureKind::Passing},
        {22, 408, false, false, FailureKind::Passing},
        {22, 500, false, false, FailureKind::Final},
        {22, 404, false, false, FailureKind::Final},
        {18, 200, false, false, FailureKind::Passing},
        {52, 0, false, false, FailureKind::Passing},
        {56, 0, false, false, FailureKind::Passing},
        {28, 0, false, false, FailureKind::Passing},
        {7, 0, false, false, FailureKind::Final},
        {7, 0, true, false, FailureKind::Passing},
        {23, 200, false, false, FailureKind::Local},
        {23, 200, false, true, FailureKind::Final},
        {47, 302, false, false, FailureKind::Final},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.status);
        EXPECT_EQ(c.kind, ClassifyFailure(c.code, c.status, c.connectedBefore, c.bodyRefused));
    }
}

TEST(BusyHostText, SaysHowLongInWholeSeconds) {
    EXPECT_EQ(L"the resource host is busy; trying again in 3 s", BusyHostText(milliseconds(2400)));
    EXPECT_EQ(L"the resource host is busy; trying again in 1 s", BusyHostText(milliseconds(1)));
}

TEST(HostMirrors, SplitsTheListAndOffersThePreferredHostFirst) {
    EXPECT_EQ((std::vector<std::wstring>{L"http://a/", L"http://b/x/", L"http://c/"}),
              HostMirrors::SplitList(L" http://a/ ;http://b/x/;;\thttp://c/ ;http://a/"));
    EXPECT_TRUE(HostMirrors::SplitList(L"").empty());
    EXPECT_EQ(std::vector<std::wstring>{L"http://a/"}, HostMirrors::SplitList(L"http://a/"));

    HostMirrors mirrors({L"http://a/", L"http://b/x/", L"http://a/deep/"});
    EXPECT_EQ(
        (std::vector<std::wstring>{L"http://a/f?v=1", L"http://b/x/f?v=1", L"http://a/deep/f?v=1"}),
        mirrors.Alternatives(L"http://a/f?v=1"));
    // The longest base an address begins with is its host.
    EXPECT_EQ((std::vector<std::wstring>{L"http://a/g", L"http://b/x/g", L"http://a/deep/g"}),
              mirrors.Alternatives(L"http://a/deep/g"));
    EXPECT_EQ(std::vector<std::wstring>{L"http://elsewhere/f"},
              mirrors.Alternatives(L"http://elsewhere/f"));
    mirrors.Answered(L"http://b/x/f");
    EXPECT_EQ(L"http://b/x/", mirrors.Preferred());
    EXPECT_EQ((std::vector<std::wstring>{L"http://b/x/f", L"http://a/f", L"http://a/deep/f"}),
              mirrors.Alternatives(L"http://a/f"));
}

// A host that turns the first requests away (a table of busy answers): every kind of
// download ends with the whole body, no failure is shown, and each busy answer cost one
// request more.
TEST_F(TransferTest, BusyAnswersAreWaitedOutByEveryKindOfDownload) {
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const std::vector<Case> cases = {
        {"503 with Retry-After 0", 503, {{"Retry-After", "0"}}},
        {"503 without Retry-After", 503, {}},
        {"429", 429, {}},
        {"502", 502, {}},
        {"504", 504, {}},
    };
    const std::string body = GeneratedContent(100 * 1024);
    Publish("file.bin", body);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRequests();
        server.AnswerBusy(2, c.status, c.headers);
        EXPECT_EQ(0, downloader.DownloadFile(UrlOf("file.bin"), Local("plain.bin")));
        EXPECT_TRUE(Stored("plain.bin") == body);
        server.AnswerBusy(2, c.status, c.headers);
        EXPECT_EQ(0, downloader.DownloadWithProgress(Local("progress.bin"), UrlOf("file.bin"), -1));
        EXPECT_TRUE(Stored("progress.bin") == body);
        server.AnswerBusy(2, c.status, c.headers);
        ResumableDownload download;
        download.url = UrlOf("file.bin");
        download.partPath = Local("resumed.part");
        EXPECT_EQ(0, downloader.DownloadResumable(download));
        EXPECT_TRUE(Stored("resumed.part") == body);
        EXPECT_EQ(9u, server.RequestCount("/file.bin"));
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TransferTest, RetryAfterIsHonouredInSecondsAndAsADate) {
    Publish("file.bin", "the body");
    for (const bool asDate : {false, true}) {
        // The date is taken as its case starts: taken before the first case's wait of
        // a second, it could be all but past when its own request is answered.
        const std::string retryAfter = asDate ? HttpDateIn(2) : std::string("1");
        SCOPED_TRACE(retryAfter);
        server.ClearRequests();
        server.AnswerBusy(1, 503, {{"Retry-After", retryAfter}});
        EXPECT_EQ(0, downloader.DownloadFile(UrlOf("file.bin"), Local("file.bin")));
        const auto requests = server.Requests();
        ASSERT_EQ(2u, requests.size());
        // A date has whole seconds: two seconds ahead is at least one from now.
        EXPECT_GE(Gap(requests[0], requests[1]), milliseconds(990));
    }
}

TEST_F(TransferTest, AnswersThatStandAreNotAskedAgainAndABusyHostIsGivenUpOn) {
    Publish("file.bin", "the body");
    for (int status : {404, 500, 403}) {
        SCOPED_TRACE(status);
        server.ClearRequests();
        server.SetStatus("/file.bin", status);
        EXPECT_EQ(22, downloader.DownloadFile(UrlOf("file.bin"), Local("file.bin")));
        EXPECT_EQ(1u, server.RequestCount("/file.bin"));
    }
    server.ClearRoute("/file.bin");
    server.ClearRequests();
    server.AnswerBusy(1000, 503);
    EXPECT_EQ(22, downloader.DownloadFile(UrlOf("file.bin"), Local("file.bin")));
    EXPECT_EQ(static_cast<size_t>(RetrySchedule::kMaxBusyRounds), server.RequestCount("/file.bin"));
    EXPECT_FALSE(Exists("file.bin"));
    // One failure shown per download, for its last attempt.
    EXPECT_EQ(4u, boxes.Texts().size());
}

TEST_F(TransferTest, MirrorsAnswerWhenTheFirstHostIsDownOrFailing) {
    HttpServer second;
    second.ServeFolder(dir / "www");
    ASSERT_TRUE(second.Start());
    Publish("file.bin", GeneratedContent(100 * 1024));
    const std::wstring secondBase = platform::FromUtf8(second.Url());

    // Down: refused at once, the mirror answers, and is asked first from then on.
    const std::wstring downBase = platform::FromUtf8(DownHostUrl());
    HostMirrors mirrors({downBase, secondBase});
    EXPECT_EQ(0,
              downloader.DownloadFile(downBase + L"file.bin", Local("a.bin"), nullptr, &mirrors));
    EXPECT_EQ(secondBase, mirrors.Preferred());
    ResumableDownload download;
    download.url = downBase + L"file.bin";
    download.partPath = Local("b.part");
    download.mirrors = &mirrors;
    EXPECT_EQ(0, downloader.DownloadResumable(download));
    EXPECT_EQ(2u, second.RequestCount("/file.bin"));

    // Failing (a missing file, a busy host): the next host answers without a pause.
    const std::wstring firstBase = platform::FromUtf8(server.Url());
    HostMirrors failing({firstBase, secondBase});
    server.SetStatus("/file.bin", 404);
    EXPECT_EQ(0,
              downloader.DownloadFile(firstBase + L"file.bin", Local("c.bin"), nullptr, &failing));
    server.ClearRoute("/file.bin");
    HostMirrors busy({firstBase, secondBase});
    server.AnswerBusy(1, 503, {{"Retry-After", "30"}});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(0, downloader.DownloadFile(firstBase + L"file.bin", Local("d.bin"), nullptr, &busy));
    EXPECT_LT(std::chrono::steady_clock::now() - before, seconds(10));
    EXPECT_EQ(secondBase, busy.Preferred());
    EXPECT_TRUE(Stored("c.bin") == GeneratedContent(100 * 1024));
    EXPECT_TRUE(Stored("d.bin") == GeneratedContent(100 * 1024));
    EXPECT_TRUE(boxes.Texts().empty());

    // Every host failing: one failure, for the last host asked.
    HostMirrors none({firstBase, secondBase});
    server.SetStatus("/gone.bin", 404);
    EXPECT_EQ(22, downloader.DownloadFile(firstBase + L"gone.bin", Local("e.bin"), nullptr, &none));
    ASSERT_EQ(1u, boxes.Texts().size());
    EXPECT_EQ(FailureText(22, second.Url() + "gone.bin"), boxes.Texts()[0]);
}

namespace {

// Takes only a body equal to the one expected, once it is whole.
class WholeBodyCheck : public BodyCheck {
public:
    explicit WholeBodyCheck(std::string expected) : _expected(std::move(expected)) {}
    bool Accept(const char* data, size_t size) override {
        _seen.append(data, size);
        return true;
    }
    bool Restart() override {
        _seen.clear();
        return true;
    }
    bool Whole() override { return _seen == _expected; }

private:
    std::string _expected;
    std::string _seen;
};

} // namespace

// A body that arrives whole but fails its check is asked from the next host, once per
// host, by both kinds of download; from the last host it stands, for the caller to refuse.
TEST_F(TransferTest, ADamagedWholeBodyIsAskedFromTheNextMirror) {
    HttpServer second;
    second.ServeFolder(dir / "www");
    ASSERT_TRUE(second.Start());
    const std::string right = GeneratedContent(100 * 1024);
    std::string damaged = right;
    damaged[damaged.size() / 2] ^= 0x55;
    Publish("file.bin", right);
    const std::wstring firstBase = platform::FromUtf8(server.Url());
    const std::wstring secondBase = platform::FromUtf8(second.Url());
    for (const bool everywhere : {false, true}) {
        SCOPED_TRACE(everywhere ? "damaged everywhere" : "damaged on the first host");
        server.SetBody("/file.bin", damaged);
        if (everywhere)
            second.SetBody("/file.bin", damaged);
        server.ClearRequests();
        second.ClearRequests();
        HostMirrors whole({firstBase, secondBase});
        WholeBodyCheck wholeCheck(right);
        EXPECT_EQ(0, downloader.DownloadFile(firstBase + L"file.bin", Local("whole.bin"),
                                             &wholeCheck, &whole));
        HostMirrors resumable({firstBase, secondBase});
        WholeBodyCheck partCheck(right);
        ResumableDownload download;
        download.url = firstBase + L"file.bin";
        download.partPath = Local("resumed.part");
        download.check = &partCheck;
        download.mirrors = &resumable;
        EXPECT_EQ(0, downloader.DownloadResumable(download));
        EXPECT_EQ(2u, server.RequestCount("/file.bin"));
        EXPECT_EQ(2u, second.RequestCount("/file.bin"));
        EXPECT_TRUE(Stored("whole.bin") == (everywhere ? damaged : right));
        EXPECT_TRUE(Stored("resumed.part") == (everywhere ? damaged : right));
        EXPECT_EQ(everywhere, !wholeCheck.Whole());
        EXPECT_EQ(secondBase, whole.Preferred()); // the last host answered
    }
    second.ClearRoute("/file.bin");
    EXPECT_TRUE(boxes.Texts().empty());
}
