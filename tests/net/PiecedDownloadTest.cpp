// DownloadResumable in pieces: several ranges at once into one part, against hosts that
// answer ranges, ignore them, answer them with the whole body, change the file between
// pieces, or cut pieces; every download ends with exactly the host's current file.
#include "net/BodyCheck.h"
#include "net/ResumeRecord.h"
#include "net/RunProgress.h"
#include "net/TransferPace.h"
#include "tests/net/MomentaryPause.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/ResumeHost.h"

#include <chrono>
#include <filesystem>
#include <thread>

using namespace testsupport;

namespace {

// Above kMinPiecedSize, not a multiple of a piece.
constexpr uint64_t kSize = 3 * 1024 * 1024 + 12345;
constexpr uint64_t kPiece = 256 * 1024; // the first piece asked, and every piece at this size
constexpr uint64_t kNoCut = uint64_t{1} << 40;

ResumeFile Version(char seed, const std::string& etag, const std::string& lastModified = "",
                   RangeHandling range = RangeHandling::Honour) {
    return GeneratedVersion(kSize, seed, etag, lastModified, range);
}

// Sees the body in order, as a digest would, and knows which body is the right one.
class ExpectedBodyCheck : public BodyCheck {
public:
    explicit ExpectedBodyCheck(std::string expected) : _expected(std::move(expected)) {}
    bool Accept(const char* data, size_t size) override {
        seen.append(data, size);
        return seen.size() <= _expected.size();
    }
    bool Restart() override {
        seen.clear();
        ++restarts;
        return true;
    }
    bool Whole() override { return seen == _expected; }
    std::string seen;
    int restarts = 0;

private:
    std::string _expected;
};

class PiecedDownloadTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        host.ServeTogether();
        ASSERT_TRUE(host.Start());
    }

    ResumableDownload Download(BodyCheck* check = nullptr) {
        ResumableDownload download;
        download.url = platform::FromUtf8(host.Url() + "pkg.zip");
        download.partPath = Local("pkg.zip.varnoq-part");
        download.shownPath = Local("pkg.zip");
        download.check = check;
        download.pieces = 4;
        download.expectedKiB = static_cast<int>(kSize / 1024);
        return download;
    }
    bool RecordKept() const { return Exists("pkg.zip.varnoq-part.resume"); }
    std::vector<std::string> Ranges() const {
        std::vector<std::string> ranges;
        for (const ResumeRequest& r : host.Requests("/pkg.zip"))
            ranges.push_back(r.range);
        return ranges;
    }

    EnvScope quickRetries{"VARNOQ_RETRY_PAUSE_MS", "0"};
    EnvScope shortStalls{"VARNOQ_STALL_SECONDS", "1"};
    ResumeHost host;
};

std::string Range(uint64_t first, uint64_t end) {
    return "bytes=" + std::to_string(first) + "-" + std::to_string(end - 1);
}

TEST_F(PiecedDownloadTest, RangesAtOnceMakeTheFileWithOneRequestPerPiece) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    ExpectedBodyCheck check(file.body);
    RunBytes().Begin();
    RunBytes().Plan(kSize, 0);
    const uint64_t paced = RunPace().ReceivedBytes();
    {
        const RunFile planned(RunBytes(), kSize);
        EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
        // The run's figures count every byte of the file once, whatever order they came in.
        EXPECT_EQ(kSize, RunBytes().Figures().doneBytes);
    }
    EXPECT_EQ(kSize, RunPace().ReceivedBytes() - paced);
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_EQ(0, check.restarts);
    EXPECT_TRUE(check.seen == file.body);
    EXPECT_FALSE(RecordKept());
    EXPECT_TRUE(boxes.Texts().empty());

    // The first piece alone, then the rest laid out in pieces, each asked once, and
    // each only while the host's file is the one the first answer described.
    const std::vector<ResumeRequest> requests = host.Requests("/pkg.zip");
    const size_t pieces = static_cast<size_t>((kSize + kPiece - 1) / kPiece);
    ASSERT_EQ(pieces, requests.size());
    EXPECT_EQ(Range(0, kPiece), requests[0].range);
    EXPECT_EQ("", requests[0].ifRange);
    std::vector<std::string> ranges;
    for (size_t i = 1; i < requests.size(); ++i) {
        ranges.push_back(requests[i].range);
        EXPECT_EQ("\"v1\"", requests[i].ifRange);
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::string> expected;
    for (uint64_t at = kPiece; at < kSize; at += kPiece)
        expected.push_back(Range(at, std::min(kSize, at + kPiece)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, ranges);
    EXPECT_EQ(kSize, host.BodyBytesSent("/pkg.zip"));
    EXPECT_LE(host.Connections(), pieces);
}

struct OnePieceCase {
    const char* name;
    ResumeFile file;
};

class HostWithoutRanges : public PiecedDownloadTest,
                          public ::testing::WithParamInterface<OnePieceCase> {};

// A host that ignores ranges, one that says it takes them but answers with the whole
// body, and one that gives nothing to tell its file by: the first answer tells, and the
// file comes in one piece as it always has.
TEST_P(HostWithoutRanges, FileComesInOnePiece) {
    const ResumeFile& file = GetParam().file;
    host.SetFile("/pkg.zip", file);
    ExpectedBodyCheck check(file.body);
    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_TRUE(check.Whole());
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(RecordKept());
    EXPECT_EQ((std::vector<std::string>{Range(0, kPiece), ""}), Ranges());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, HostWithoutRanges,
    ::testing::Values(OnePieceCase{"IgnoresRange", Version(1, "\"v1\"", "", RangeHandling::Ignore)},
                      OnePieceCase{"AnswersRangeWith200",
                                   Version(1, "\"v1\"", "", RangeHandling::AnswerWhole)},
                      OnePieceCase{"NoValidator", Version(1, "")}),
    [](const ::testing::TestParamInfo<OnePieceCase>& info) {
        return std::string(info.param.name);
    });

struct ChangeCase {
    const char* name;
    ResumeFile first;
    ResumeFile second;
};

class FileChangesBetweenPieces : public PiecedDownloadTest,
                                 public ::testing::WithParamInterface<ChangeCase> {};

// The host's file changes after the first pieces: the pieces stop, what they brought is
// dropped, and the new file comes whole; nothing of the old one is mixed in.
TEST_P(FileChangesBetweenPieces, EndsWithTheNewFileWhole) {
    const ChangeCase& c = GetParam();
    host.SetFile("/pkg.zip", c.first);
    host.ChangeAfterAnswers("/pkg.zip", 2, c.second);
    ExpectedBodyCheck check(c.second.body);
    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == c.second.body);
    EXPECT_TRUE(check.Whole());
    EXPECT_FALSE(RecordKept());
    EXPECT_TRUE(boxes.Texts().empty());
    const std::vector<std::string> ranges = Ranges();
    // The file in one piece is asked once, after the pieces.
    EXPECT_EQ(1, std::count(ranges.begin(), ranges.end(), ""));
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, FileChangesBetweenPieces,
    ::testing::Values(
        // If-Range names the old file: the host answers the new one whole (200).
        ChangeCase{"NewEtag", Version(1, "\"v1\""), Version(2, "\"v2\"")},
        ChangeCase{"NewDate", Version(1, "", "Tue, 15 Dec 2026 10:00:00 GMT"),
                   Version(2, "", "Wed, 16 Dec 2026 10:00:00 GMT")},
        // A host that sends ranges of whatever it has now: told by the ETag.
        ChangeCase{"RangesOfTheNewFile", Version(1, "\"v1\"", "", RangeHandling::IgnoreValidator),
                   Version(2, "\"v2\"", "", RangeHandling::IgnoreValidator)},
        // Another size under the same name.
        ChangeCase{"NewSize", Version(1, "\"v1\"", "", RangeHandling::IgnoreValidator),
                   [] {
                       ResumeFile longer = Version(2, "\"v1\"", "", RangeHandling::IgnoreValidator);
                       longer.body += "more";
                       return longer;
                   }()},
        // Same ETag, other bytes: only the check of the whole body can tell.
        ChangeCase{"SameEtagOtherBytes", Version(1, "\"v1\""), Version(2, "\"v1\"")}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

class CutPiece : public PiecedDownloadTest, public ::testing::WithParamInterface<AnswerCut> {};

// A piece whose connection drops, or stalls until the transfer gives up on it, is asked
// again for what it lacks; the others go on meanwhile.
TEST_P(CutPiece, IsAskedAgainForItsRestOnly) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    host.CutAnswers("/pkg.zip", {GetParam()});
    ExpectedBodyCheck check(file.body);
    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_TRUE(check.Whole());
    EXPECT_EQ(0, check.restarts);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(kSize, host.BodyBytesSent("/pkg.zip"));
    const std::vector<std::string> ranges = Ranges();
    EXPECT_EQ(1, std::count(ranges.begin(), ranges.end(), Range(100000, kPiece)));
    EXPECT_FALSE(RecordKept());
}

INSTANTIATE_TEST_SUITE_P(Pieces, CutPiece,
                         ::testing::Values(AnswerCut{100000, 0}, AnswerCut{100000, 2500}),
                         [](const ::testing::TestParamInfo<AnswerCut>& info) {
                             return std::string(info.param.stallMs > 0 ? "Stalled" : "Dropped");
                         });

TEST_F(PiecedDownloadTest, PiecesKeptAfterTheLastRetryAreContinuedByTheNextStart) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    // The first piece whole, the next ones cut after a few bytes, then nothing at all.
    std::vector<AnswerCut> cuts{{kNoCut, 0}, {20000, 0}, {20000, 0}, {20000, 0}};
    cuts.resize(60, AnswerCut{0, 0});
    host.CutAnswers("/pkg.zip", cuts);
    EXPECT_NE(0, downloader.DownloadResumable(Download()));
    EXPECT_EQ(1u, boxes.Texts().size());
    ASSERT_TRUE(RecordKept());
    ResumeRecord record;
    ASSERT_TRUE(ReadResumeRecord(Local("pkg.zip.varnoq-part.resume"), record));
    EXPECT_TRUE(record.pieced);
    EXPECT_EQ(kSize, record.size);
    uint64_t recorded = 0;
    for (const ByteSpan& span : record.have)
        recorded += span.Size();
    EXPECT_EQ(kPiece + 3 * 20000, recorded);
    const size_t firstRun = host.Requests("/pkg.zip").size();

    // The next start: a new downloader asks only for what the part lacks.
    host.CutAnswers("/pkg.zip", {});
    HttpDownloader nextStart;
    ExpectedBodyCheck check(file.body);
    EXPECT_EQ(0, nextStart.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_TRUE(check.Whole());
    EXPECT_EQ(kSize, host.BodyBytesSent("/pkg.zip"));
    const std::vector<ResumeRequest> requests = host.Requests("/pkg.zip");
    for (size_t i = firstRun; i < requests.size(); ++i)
        EXPECT_EQ("\"v1\"", requests[i].ifRange) << requests[i].range;
    EXPECT_FALSE(RecordKept());
}

TEST_F(PiecedDownloadTest, PartOfADownloadInOnePieceIsContinuedInPieces) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    ResumableDownload single = Download();
    single.pieces = 1;
    host.CutAnswers("/pkg.zip", {{500000, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    EXPECT_NE(0, downloader.DownloadResumable(single));
    ASSERT_TRUE(RecordKept());

    EXPECT_EQ(0, downloader.DownloadResumable(Download()));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_EQ(kSize, host.BodyBytesSent("/pkg.zip"));
    EXPECT_FALSE(RecordKept());
}

TEST_F(PiecedDownloadTest, PartInPiecesIsNeverContinuedAsOneThatEndsWhereItStops) {
    const ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    std::vector<AnswerCut> cuts{{kNoCut, 0}, {20000, 0}};
    cuts.resize(60, AnswerCut{0, 0});
    host.CutAnswers("/pkg.zip", cuts);
    EXPECT_NE(0, downloader.DownloadResumable(Download()));
    ASSERT_TRUE(RecordKept());

    host.CutAnswers("/pkg.zip", {});
    ResumableDownload single = Download();
    single.pieces = 1;
    EXPECT_EQ(0, downloader.DownloadResumable(single));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_EQ("", host.Requests("/pkg.zip").back().range);
}

// Pauses the run's transfers once the check has seen a number of bytes.
class PausingCheck : public ExpectedBodyCheck {
public:
    PausingCheck(std::string expected, uint64_t after)
        : ExpectedBodyCheck(std::move(expected)), _after(after) {}
    bool Accept(const char* data, size_t size) override {
        const bool taken = ExpectedBodyCheck::Accept(data, size);
        _pause.Reached(seen.size(), _after);
        return taken;
    }

private:
    uint64_t _after;
    MomentaryPause _pause;
};

TEST_F(PiecedDownloadTest, PauseHoldsThePiecesAndResumeContinuesThem) {
    ResumeFile file = Version(1, "\"v1\"");
    host.SetFile("/pkg.zip", file);
    PausingCheck check(file.body, 1024 * 1024);
    EXPECT_EQ(0, downloader.DownloadResumable(Download(&check)));
    EXPECT_TRUE(Stored("pkg.zip.varnoq-part") == file.body);
    EXPECT_TRUE(check.Whole());
    EXPECT_EQ(0, check.restarts);
    EXPECT_TRUE(boxes.Texts().empty()) << "a pause is no failure";
    EXPECT_FALSE(RunPace().IsPaused());
    EXPECT_FALSE(RecordKept());
}

TEST_F(PiecedDownloadTest, MissingFileFailsAsInOnePiece) {
    EXPECT_EQ(22, downloader.DownloadResumable(Download()));
    EXPECT_FALSE(Exists("pkg.zip.varnoq-part"));
    EXPECT_FALSE(RecordKept());
    EXPECT_EQ(1u, boxes.Texts().size());
}

} // namespace
