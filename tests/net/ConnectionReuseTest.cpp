// One downloader keeps its connection to a host from one download to the next.
#include "tests/net/TransferFixture.h"

using namespace testsupport;

namespace {

// Rotates through the three download methods, f0 by DownloadFile, f1 by DownloadWithProgress, f2
// by DownloadResumable, then again, so the connection must be shared between methods and not just
// within one.
TEST_F(TransferTest, ManyDownloadsFromOneHostShareOneConnection) {
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i)
        Publish("f" + std::to_string(i) + ".bin", "content " + std::to_string(i));

    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        switch (i % 3) {
        case 0:
            ASSERT_EQ(0, downloader.DownloadFile(UrlOf(name), Local("got/" + name)));
            break;
        case 1:
            // Here the local path comes first and the address second, the reverse of DownloadFile.
            ASSERT_EQ(0, downloader.DownloadWithProgress(Local("got/" + name), UrlOf(name), -1));
            break;
        default: {
            ResumableDownload download;
            download.url = UrlOf(name);
            // Stored() below reads this very path, so the body is expected at partPath itself.
            download.partPath = Local("got/" + name);
            download.shownPath = download.partPath;
            ASSERT_EQ(0, downloader.DownloadResumable(download));
        }
        }
        EXPECT_EQ("content " + std::to_string(i), Stored("got/" + name));
    }
    EXPECT_EQ(static_cast<size_t>(kFiles), server.Requests().size());
    // 40 requests, one per file, over a single connection.
    EXPECT_EQ(1u, server.Connections());
}

TEST_F(TransferTest, ClosedConnectionsAreOpenedAgain) {
    Publish("a.txt", "a");
    ASSERT_EQ(0, downloader.DownloadFile(UrlOf("a.txt"), Local("a.txt")));
    downloader.CloseConnections();
    ASSERT_EQ(0, downloader.DownloadFile(UrlOf("a.txt"), Local("b.txt")));
    EXPECT_EQ("a", Stored("b.txt"));
    // One connection before CloseConnections and a new one after it.
    EXPECT_EQ(2u, server.Connections());
}

} // namespace
