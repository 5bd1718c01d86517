// DownloadWithProgress: progress messages to the launcher window and CurrentDownload.
#include "net/CurrentDownload.h"
#include "tests/net/ProcessLog.h"
#include "tests/net/ProgressWindow.h"
#include "tests/net/TransferFixture.h"

#include <algorithm>
#include <filesystem>

using namespace testsupport;

namespace {

// Runs DownloadWithProgress against the fixture's server and checks what it leaves behind: the
// messages a window received, the global record in CurrentDownload, the stored file and the error
// boxes. The progress tests finish the download first and only then collect the window's messages.
// CurrentDownload is process-wide, so a value set by one download is still there for the next. The
// last test drives ShownWhileUnderWay directly, without server or window.
const bool g_processLog = RegisterProcessLog();

class ProgressTest : public TransferTest {
protected:
    ProgressWindow window;
};

// Takes the maximum, not the last message, and gives 0 for an empty list, so callers assert that
// messages arrived before relying on it.
uintptr_t HighestReceived(const std::vector<ProgressMessage>& messages) {
    uintptr_t highest = 0;
    for (const auto& m : messages)
        highest = std::max(highest, m.wParam);
    return highest;
}

} // namespace

TEST_F(ProgressTest, AnnouncedLengthIsPostedAsTheTotal) {
    const uint64_t size = 2 << 20;
    HttpRoute route;
    route.generatedSize = size;
    server.SetRoute("/pkg.zip", route);
    // An expected size of -1 gives no estimate, so a non-zero total can only come from the length
    // the server announced, here 2 << 20 = 2097152 bytes.
    ASSERT_EQ(0, downloader.DownloadWithProgress(Local("pkg.zip"), UrlOf("pkg.zip"), -1));
    EXPECT_EQ(size, Stored("pkg.zip").size());

    const auto messages = window.Delivered();
    ASSERT_FALSE(messages.empty());
    uintptr_t previous = 0;
    bool totalSeen = false;
    for (const auto& m : messages) {
        EXPECT_EQ(WM_UPDATE_PROGRESS, m.message);
        EXPECT_GE(m.wParam, previous); // posted in order, received never shrinks
        previous = m.wParam;
        // Before the answer's head arrives the library knows no total yet.
        EXPECT_TRUE(m.lParam == 0 || m.lParam == static_cast<intptr_t>(size)) << m.lParam;
        totalSeen = totalSeen || m.lParam == static_cast<intptr_t>(size);
    }
    EXPECT_TRUE(totalSeen);
    EXPECT_EQ(size, HighestReceived(messages));
}

TEST_F(ProgressTest, NoAnnouncedLengthPostsZeroTotalThroughout) {
    const uint64_t size = 1 << 20;
    HttpRoute route;
    route.generatedSize = size;
    route.chunked = true;
    server.SetRoute("/stream.bin", route);
    // 1024 KiB is exactly the 1048576 bytes served, yet the total must stay 0: the caller's
    // estimate is not posted in place of an announced length.
    ASSERT_EQ(0, downloader.DownloadWithProgress(Local("stream.bin"), UrlOf("stream.bin"), 1024));
    EXPECT_EQ(size, Stored("stream.bin").size());

    const auto messages = window.Delivered();
    ASSERT_FALSE(messages.empty());
    for (const auto& m : messages)
        EXPECT_EQ(0, m.lParam);
    EXPECT_EQ(size, HighestReceived(messages));
}

TEST_F(ProgressTest, DownloadFilePostsNothing) {
    Publish("list.txt", std::string(100000, 'l'));
    ASSERT_EQ(0, downloader.DownloadFile(UrlOf("list.txt"), Local("list.txt")));
    EXPECT_TRUE(window.Delivered().empty());
}

TEST_F(ProgressTest, RecordsPathAndOnlyPositiveExpectedSizes) {
    Publish("a.bin", "a");
    struct Step {
        int expectedKiB;
        int32_t recorded;
    };
    // The steps share one global value, so their order matters: 50 is stored, -1 and 0 leave it at
    // 50, 7 replaces it, and -100 leaves 7. The first step must be positive, or its result would
    // depend on an earlier test.
    const Step steps[] = {{50, 50}, {-1, 50}, {0, 50}, {7, 7}, {-100, 7}};
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expectedKiB);
        // A new name for each step shows that the path is replaced even when the size is not.
        const std::wstring path = Local("a" + std::to_string(n++) + ".bin");
        EXPECT_EQ(0, downloader.DownloadWithProgress(path, UrlOf("a.bin"), s.expectedKiB));
        EXPECT_EQ(s.recorded, CurrentDownload::expectedKiB.load());
        EXPECT_EQ(path, CurrentDownload::GetPath());
    }
}

TEST_F(ProgressTest, FailedDownloadKeepsTheRecordAndDeletesTheFile) {
    server.SetStatus("/pkg.zip", 404);
    const std::wstring path = Local("pkg.zip");
    EXPECT_EQ(22, downloader.DownloadWithProgress(path, UrlOf("pkg.zip"), 321));
    EXPECT_FALSE(Exists("pkg.zip"));
    EXPECT_EQ(path, CurrentDownload::GetPath());
    EXPECT_EQ(321, CurrentDownload::expectedKiB.load());
    EXPECT_EQ(std::vector<std::wstring>{FailureText(22, NarrowUrl("pkg.zip"))}, boxes.Texts());
}

TEST_F(ProgressTest, MissingFolderIsAWriteErrorAndStoresNothing) {
    Publish("pkg.zip", std::string(50000, 'p'));
    const std::wstring path = Local("no/such/folder/pkg.zip");
    EXPECT_EQ(23, downloader.DownloadWithProgress(path, UrlOf("pkg.zip"), -1));
    EXPECT_FALSE(Exists("no"));
    // A single request shows that a failure to write locally is not retried.
    EXPECT_EQ(1u, server.RequestCount("/pkg.zip"));
    EXPECT_EQ(1u, boxes.Texts().size());
    EXPECT_NE(std::string::npos, ProcessLogContents().find(platform::ToUtf8(path)));
}

namespace {

// Downloads under way together: the name shown is the latest started, and when it
// ends, the latest still under way, never one that ended while others go on; the last
// one's stays afterwards.
TEST(ShownWhileUnderWay, TheLatestStillUnderWayIsShown) {
    using CurrentDownload::ShownWhileUnderWay;
    auto a = std::make_unique<ShownWhileUnderWay>(L"D:\\g\\a.bin");
    EXPECT_EQ(L"D:\\g\\a.bin", CurrentDownload::GetPath());
    auto b = std::make_unique<ShownWhileUnderWay>(L"D:\\g\\b.bin");
    auto c = std::make_unique<ShownWhileUnderWay>(L"D:\\g\\c.bin");
    EXPECT_EQ(L"D:\\g\\c.bin", CurrentDownload::GetPath());
    // The oldest ends first, so these objects need not end in reverse order of creation; holding
    // them by pointer lets the test choose the order.
    a.reset();
    EXPECT_EQ(L"D:\\g\\c.bin", CurrentDownload::GetPath()) << "stays while c arrives";
    c.reset();
    EXPECT_EQ(L"D:\\g\\b.bin", CurrentDownload::GetPath());
    auto d = std::make_unique<ShownWhileUnderWay>(L"D:\\g\\d.bin");
    d.reset();
    EXPECT_EQ(L"D:\\g\\b.bin", CurrentDownload::GetPath());
    b.reset();
    EXPECT_EQ(L"D:\\g\\b.bin", CurrentDownload::GetPath()) << "the last one's stays";
}

} // namespace
