// DownloadResumable: cut, stalled and changed transfers end with exactly the host's
// current file, continuing what arrived only when the host answers for the same entity.
#include "net/BodyCheck.h"
#include "net/TransferPace.h"
#include "tests/net/MomentaryPause.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/ResumeHost.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace testsupport;

namespace {

constexpr uint64_t kSize = 200 * 1024;

ResumeFile Version(char seed, const std::string& etag, const std::string& lastModified = "",
                   RangeHandling range = RangeHandling::Honour) {
    return GeneratedVersion(kSize, seed, etag, lastModified, range);
}

// Counts what it sees, to show the check is fed every byte of the final body once.
class CountingCheck : public BodyCheck {
public:
    bool Accept(const char*, size_t size) override {
        seen += size;
        return true;
    }
    bool Restart() override {
        seen = 0;
        ++restarts;
        return true;
    }
    uint64_t seen = 0;
    int restarts = 0;
};

class ResumableDownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        ASSERT_TRUE(host.Start());
    }

    ResumableDownload Download(BodyCheck* check = nullptr) {
        ResumableDownload download;
        download.url = platform::FromUtf8(host.Url() + "pkg.zip");
        download.partPath = Local("pkg.zip.varnoq-part");
        download.shownPath = Local("pkg.zip");
        download.check = check;
        return download;
    }
    bool RecordKept() const { return Exists("pkg.zip.varnoq-part.resume"); }

    EnvScope quickRetries{"VARNOQ_RETRY_PAUSE_MS", "0"};
    EnvScope shortStalls{"VARNOQ_STALL_SECONDS", "1"};
    ResumeHost host;
};

struct CutCase {
    const char* name;
    ResumeFile first;
    std::vector<AnswerCut> cuts;
    // After this many answers the host serves `second` (0: never).
    size_t changeAfter;
    ResumeFile second;
    // The body bytes the host sends in all, when the transfer takes the shortest way.
    uint64_t expectedBytes;
    std::vector<std::string> expectedRanges; // Range header of each request
};

class CutTransfer : public ResumableDownloadTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutTransfer, EndsWithExactlyTheHostsFileCountingTheBytes) {
    const CutCase& c = GetParam();
    host.SetFile("/pkg.zip", c.first);
    host.CutAnswers("/pkg.zip", c.cuts);
    if (c.changeAfter > 0)
        host.ChangeAfterAnswers("/pkg.zip", c.changeAfter, c.second);
    CountingCheck check;

    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));

    const ResumeFile& final = c.changeAfter > 0 ? c.second : c.first;
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == final.body);
    EXPECT_EQ(final.body.size(), check.seen);
    EXPECT_FALSE(RecordKept());
    EXPECT_TRUE(boxes.Texts().empty());
    std::vector<std::string> ranges;
    for (const ResumeRequest& r : host.Requests("/pkg.zip"))
        ranges.push_back(r.range);
    EXPECT_EQ(c.expectedRanges, ranges);
    if (c.expectedBytes > 0) {
        EXPECT_EQ(c.expectedBytes, host.BodyBytesSent("/pkg.zip"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resume, CutTransfer,
    ::testing::Values(
        // Cut twice; each retry asks for the rest only, and the bytes sent add up to the
        // file once.
        CutCase{"CutTwiceContinued",
                Version(1, "\"v1\""),
                {{30000, 0}, {50000, 0}},
                0,
                {},
                kSize,
                {"", "bytes=30000-", "bytes=80000-"}},
        // Only a date to tell the entity by: it guards the request instead.
        CutCase{"DateOnlyContinued",
                Version(1, "", "Tue, 15 Dec 2026 10:00:00 GMT"),
                {{40000, 0}},
                0,
                {},
                kSize,
                {"", "bytes=40000-"}},
        // A host that stalls is left after the stall limit and asked for the rest.
        CutCase{"StallContinued",
                Version(1, "\"v1\""),
                {{60000, 2500}},
                0,
                {},
                kSize,
                {"", "bytes=60000-"}},
        // A host that ignores Range sends the whole file again; it is taken from the start.
        CutCase{"RangeIgnored",
                Version(1, "\"v1\"", "", RangeHandling::Ignore),
                {{70000, 0}},
                0,
                {},
                70000 + kSize,
                {"", "bytes=70000-"}},
        // The file changed between attempts: If-Range makes the host send the new one whole.
        CutCase{"ChangedFileSentWhole",
                Version(1, "\"v1\""),
                {{90000, 0}},
                1,
                Version(2, "\"v2\""),
                90000 + kSize,
                {"", "bytes=90000-"}},
        // The ETag changed and the host sends the range anyway: the part is not continued
        // with another entity's bytes; the file is fetched again from the start.
        CutCase{"EtagChangedRangeRefused",
                Version(1, "\"v1\""),
                {{50000, 0}},
                1,
                Version(3, "\"v3\"", "", RangeHandling::IgnoreValidator),
                0,
                {"", "bytes=50000-", ""}},
        // Nothing to tell the entity by: never continued, fetched again whole.
        CutCase{"NoValidatorFetchedWhole",
                Version(1, ""),
                {{50000, 0}},
                0,
                {},
                50000 + kSize,
                {"", ""}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(ResumableDownloadTest, PartKeptAfterTheLastRetryIsContinuedByTheNextStart) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    host.CutAnswers("/pkg.zip", {{10000, 0}, {10000, 0}, {10000, 0}, {10000, 0}, {10000, 0}});
    EXPECT_EQ(18, downloader.DownloadResumable(Download())); // CURLE_PARTIAL_FILE
    EXPECT_EQ(1u, boxes.Texts().size());
    EXPECT_EQ(50000u, std::filesystem::file_size(dir / "pkg.zip.varnoq-part"));
    EXPECT_TRUE(RecordKept());

    // The next start: a new downloader asks only for what is missing.
    HttpDownloader nextStart;
    EXPECT_EQ(0, nextStart.DownloadResumable(Download()));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_EQ(kSize, host.BodyBytesSent("/pkg.zip"));
    EXPECT_EQ("bytes=50000-", host.Requests("/pkg.zip").back().range);
    EXPECT_FALSE(RecordKept());
}

// A small body keeps no record: a cut one is fetched again whole, in the run and at the
// next start, and ends exact all the same.
TEST_F(ResumableDownloadTest, SmallBodyIsFetchedAgainWholeAndKeepsNoRecord) {
    ResumeFile small = Version(1, "\"v1\"");
    small.body.resize(20000);
    host.SetFile("/pkg.zip", small);
    host.CutAnswers("/pkg.zip", {{8000, 0}});
    CountingCheck check;
    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == small.body);
    EXPECT_EQ(small.body.size(), check.seen);
    EXPECT_EQ(1, check.restarts);
    EXPECT_EQ(8000u + small.body.size(), host.BodyBytesSent("/pkg.zip"));
    std::vector<std::string> ranges;
    for (const ResumeRequest& r : host.Requests("/pkg.zip"))
        ranges.push_back(r.range);
    EXPECT_EQ((std::vector<std::string>{"", ""}), ranges);
    EXPECT_FALSE(RecordKept());

    // Cut at every attempt: nothing is kept to continue, and the next start fetches it whole.
    std::filesystem::remove(dir / "pkg.zip.varnoq-part");
    host.CutAnswers("/pkg.zip", {{8000, 0}, {8000, 0}, {8000, 0}, {8000, 0}, {8000, 0}});
    EXPECT_EQ(18, downloader.DownloadResumable(Download())); // CURLE_PARTIAL_FILE
    EXPECT_FALSE(RecordKept());
    EXPECT_FALSE(Exists("pkg.zip.varnoq-part"));
    HttpDownloader nextStart;
    EXPECT_EQ(0, nextStart.DownloadResumable(Download()));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == small.body);
    EXPECT_EQ("", host.Requests("/pkg.zip").back().range);
}

TEST_F(ResumableDownloadTest, PartOfAnotherAddressIsFetchedAgain) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    host.SetFile("/other.zip", file);
    host.CutAnswers("/other.zip", {{10000, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    ResumableDownload other = Download();
    other.url = platform::FromUtf8(host.Url() + "other.zip");
    EXPECT_NE(0, downloader.DownloadResumable(other));
    ASSERT_TRUE(RecordKept());

    EXPECT_EQ(0, downloader.DownloadResumable(Download()));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_EQ("", host.Requests("/pkg.zip").back().range);
}

TEST_F(ResumableDownloadTest, CheckRefusalDropsThePartAndItsRecord) {
    host.SetFile("/pkg.zip", Version(1, "\"v1\""));
    BodySizeLimit limit(1000);
    EXPECT_EQ(23, downloader.DownloadResumable(Download(&limit))); // CURLE_WRITE_ERROR
    EXPECT_FALSE(Exists("pkg.zip.varnoq-part"));
    EXPECT_FALSE(RecordKept());
    EXPECT_EQ(1u, host.Requests("/pkg.zip").size()); // refused, not retried
}

// Pauses the run's transfers once it has seen a number of bytes.
class PausingCheck : public CountingCheck {
public:
    explicit PausingCheck(uint64_t after) : _after(after) {}
    bool Accept(const char* data, size_t size) override {
        CountingCheck::Accept(data, size);
        if (_pause.Reached(seen, _after))
            seenAtPause = seen;
        return true;
    }
    uint64_t seenAtPause = 0;

private:
    uint64_t _after;
    MomentaryPause _pause;
};

TEST_F(ResumableDownloadTest, PauseEndsTheTransferAndResumeContinuesFromTheSameByte) {
    ResumeFile file = Version(1, "\"v1\"");
    file.body = GeneratedContent(2 * 1024 * 1024);
    host.SetFile("/pkg.zip", file);
    PausingCheck check(64 * 1024);
    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_TRUE(boxes.Texts().empty()) << "a pause is no failure";
    // Each byte once: the transfer after the pause asks for what the part did not hold.
    EXPECT_EQ(file.body.size(), check.seen);
    EXPECT_EQ(0, check.restarts);
    const std::vector<ResumeRequest> requests = host.Requests("/pkg.zip");
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("", requests[0].range);
    EXPECT_EQ("bytes=" + std::to_string(check.seenAtPause) + "-", requests[1].range);
    EXPECT_FALSE(RecordKept());
    EXPECT_FALSE(RunPace().IsPaused());
}

TEST_F(ResumableDownloadTest, MissingFileIsNotRetriedAndLeavesNothing) {
    EXPECT_EQ(22, downloader.DownloadResumable(Download()));
    EXPECT_EQ(1u, host.Requests("/pkg.zip").size());
    EXPECT_FALSE(Exists("pkg.zip.varnoq-part"));
    EXPECT_FALSE(RecordKept());
}

// A caller that asks for it gets the part's folder made when the part cannot be made
// without it, also when another program removed it after an earlier download (a small
// body and a resumable one with its record); one that does not ask gets no folder, and a
// write error at the body's start instead of a success with nothing stored.
TEST_F(ResumableDownloadTest, PartsFolderIsMadeOnlyWhenAskedAndWhenMissing) {
    ResumeFile small = Version(2, "\"s\"");
    small.body.resize(3000);
    host.SetFile("/small.bin", small);
    host.SetFile("/pkg.zip", Version(1, "\"v1\""));
    struct Case {
        const char* file;
        bool makeFolder;
    };
    for (const Case& c : {Case{"small.bin", false}, Case{"small.bin", true}, Case{"pkg.zip", true},
                          Case{"pkg.zip", false}}) {
        SCOPED_TRACE(std::string(c.file) + (c.makeFolder ? " with folder" : " without"));
        std::filesystem::remove_all(dir / "Made");
        ResumableDownload download = Download();
        download.url = platform::FromUtf8(host.Url() + c.file);
        download.partPath = Local(std::string("Made/Deeper/") + c.file + ".varnoq-part");
        download.makeFolder = c.makeFolder;
        const size_t requestsBefore = host.Requests(std::string("/") + c.file).size();
        for (int round = 0; round < 2; ++round) {
            const int code = downloader.DownloadResumable(download);
            if (c.makeFolder) {
                EXPECT_EQ(0, code);
                const ResumeFile served =
                    std::string(c.file) == "small.bin" ? small : Version(1, "\"v1\"");
                EXPECT_TRUE(Stored(std::string("Made/Deeper/") + c.file + ".varnoq-part") ==
                            served.body);
                EXPECT_FALSE(Exists(std::string("Made/Deeper/") + c.file + ".varnoq-part.resume"));
            } else {
                EXPECT_EQ(23, code); // CURLE_WRITE_ERROR, logged with the path, no box
                EXPECT_TRUE(boxes.Texts().empty());
                EXPECT_FALSE(Exists("Made"));
            }
            std::filesystem::remove_all(dir / "Made"); // another program's doing
        }
        if (!c.makeFolder) { // refused, not retried: one request per round
            EXPECT_EQ(requestsBefore + 2, host.Requests(std::string("/") + c.file).size());
        }
    }
}

TEST_F(ResumableDownloadTest, RefusedConnectionAtFirstIsNotRetried) {
    const std::string url = host.Url() + "pkg.zip";
    host.Stop();
    ResumableDownload download = Download();
    download.url = platform::FromUtf8(url);
    EXPECT_EQ(7, downloader.DownloadResumable(download)); // CURLE_COULDNT_CONNECT
    EXPECT_EQ(1u, boxes.Texts().size());
}

} // namespace
