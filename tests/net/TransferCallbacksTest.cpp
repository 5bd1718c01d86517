// The write and progress callbacks on their own.
#include "net/TransferCallbacks.h"
#include "tests/net/ProgressWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace testsupport;

// Calls the write and progress callbacks directly, without a transfer, and checks what they return
// and what they leave in a stream or window. The write callback reports the bytes it took, and a
// wrong count makes libcurl end the transfer. The progress callback returns 0 to let it go on.
TEST(WriteBodyToStream, NullSinkOrDataEndsTheTransfer) {
    char data[4] = {'a', 'b', 'c', 'd'};
    BodySink sink;
    EXPECT_EQ(static_cast<size_t>(-1), WriteBodyToStream(data, 1, 4, nullptr));
    EXPECT_EQ(static_cast<size_t>(-1), WriteBodyToStream(nullptr, 1, 4, &sink));
}

TEST(WriteBodyToStream, SinkWithoutStreamEndsTheTransfer) {
    char data[4] = {'a', 'b', 'c', 'd'};
    BodySink sink;
    // Taking 0 of the 4 bytes offered is a short count, which libcurl treats as a write error.
    EXPECT_EQ(0u, WriteBodyToStream(data, 1, 4, &sink));
    EXPECT_EQ(0u, WriteBodyToStream(data, 2, 4, &sink));
}

TEST(WriteBodyToStream, WritesEveryByteToTheStream) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(nullptr, file);
    BodySink sink;
    sink.stream = file;
    char data[6] = {'x', '\0', 'y', '\r', '\n', 'z'};
    EXPECT_EQ(6u, WriteBodyToStream(data, 1, 6, &sink));
    EXPECT_EQ(6u, WriteBodyToStream(data, 3, 2, &sink));
    std::rewind(file);
    char back[12] = {};
    EXPECT_EQ(12u, std::fread(back, 1, sizeof back, file));
    EXPECT_EQ(std::string(data, 6) + std::string(data, 6), std::string(back, 12));
    std::fclose(file);
}

TEST(PostProgress, PostsReceivedAndTotalCutToTheirLow32Bits) {
    ProgressWindow window;
    // The low halves are 3 and 7, which is what the first message must carry; the upper 5 and 4
    // are lost.
    const int64_t total = (int64_t{5} << 32) + 3;
    const int64_t now = (int64_t{4} << 32) + 7;
    EXPECT_EQ(0, PostProgress(nullptr, total, now, 11, 12));
    EXPECT_EQ(0, PostProgress(nullptr, 0, 0, 0, 0));
    EXPECT_EQ(0, PostProgress(nullptr, int64_t{0xFFFFFFFF}, int64_t{0x80000000}, 0, 0));
    const auto messages = window.Delivered();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ(ProgressMessage({WM_UPDATE_PROGRESS, 7, 3}), messages[0]);
    EXPECT_EQ(ProgressMessage({WM_UPDATE_PROGRESS, 0, 0}), messages[1]);
    EXPECT_EQ(0x80000000u, messages[2].wParam);
    EXPECT_EQ(-1, static_cast<int32_t>(messages[2].lParam)); // the window reads it signed
}

TEST(PostProgress, PostsNothingWithoutMainWindowOrLauncher) {
    ProgressWindow window;
    window.Detach();
    // Still 0 with no window to tell, since another value would abort the download.
    EXPECT_EQ(0, PostProgress(nullptr, 10, 5, 0, 0));
    window.AttachWithoutPopup();
    EXPECT_EQ(0, PostProgress(nullptr, 10, 6, 0, 0));
    window.Attach();
    EXPECT_TRUE(window.Delivered().empty());
}
