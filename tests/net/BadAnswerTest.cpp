// Servers that answer badly: the transfer fails with libcurl's code, nothing is stored,
// nothing hangs.
#include "tests/net/ProcessLog.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <httplib.h>

#include <cstdlib>

using namespace testsupport;

namespace {

// Initialised before main runs, so the registration is done by the time the first test starts.
const bool g_processLog = RegisterProcessLog();

// The answer is sent as it stands, headers included, and is a std::string because some answers
// contain zero bytes. The code is the libcurl result that the download must return.
struct RawCase {
    const char* name;
    std::string answer;
    int code;
};

std::vector<RawCase> RawCases() {
    const std::string head = "HTTP/1.1 200 OK\r\n";
    // Each character is followed by a zero byte, so "HT" becomes 48 00 54 00, and the status line
    // no longer begins with the bytes of "HTTP/".
    std::string utf16;
    for (char c : std::string("HTTP/1.1 200 OK\r\n\r\nbody"))
        utf16 += std::string{c, '\0'};
    // libcurl's codes: 52 empty reply, 1 not an HTTP/1.x answer (HTTP/0.9 is refused),
    // 18 partial body, 56 receive error, 61 bad content encoding, 27 header too large.
    return {
        {"nothing at all", "", 52},
        {"not HTTP", "hello, this is not HTTP\r\n\r\n", 1},
        {"binary", std::string("\x00\xff\xfe\x01\x80\r\n\r\n\x7f", 9), 1},
        {"UTF-16 status line", utf16, 1},
        {"closed mid-body", head + "Content-Length: 100000\r\n\r\nonly a little", 18},
        {"bad chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", 56},
        {"chunked, closed mid-body", head + "Transfer-Encoding: chunked\r\n\r\n100\r\nabc", 18},
        {"broken gzip", head + "Content-Encoding: gzip\r\nContent-Length: 10\r\n\r\n0123456789",
         61},
        {"huge header line", head + "X-Big: " + std::string(300000, 'h') + "\r\n\r\n", 27},
        {"bad status", "HTTP/1.1 abc OK\r\n\r\n", 1},
    };
}

} // namespace

TEST_F(TransferTest, BrokenAnswersFailAndStoreNothing) {
    for (const RawCase& c : RawCases()) {
        SCOPED_TRACE(c.name);
        RawServer raw(c.answer);
        ASSERT_TRUE(raw.Start());
        const std::string url = raw.Url() + "file.bin";
        // An older file is already in place, so its absence after the failure shows that the
        // download removed it. Without it the check would also pass if the target were never
        // touched.
        WriteHostFile(dir / "file.bin", "older");
        EXPECT_EQ(c.code, downloader.DownloadFile(platform::FromUtf8(url), Local("file.bin")));
        EXPECT_FALSE(Exists("file.bin"));
        ASSERT_FALSE(boxes.Texts().empty());
        // rfind with position 0 matches only at the start, so this compares the beginning of the
        // message and leaves the rest open. The last box is taken because the boxes of earlier
        // cases are still in the list.
        EXPECT_EQ(0u, boxes.Texts().back().rfind(
                          L"curl download failed! errorno is " + std::to_wstring(c.code), 0));
    }
}

// The server closes after 300000 bytes of 1 MiB. With a length, the announced bytes are missing;
// with chunked encoding, the final chunk is. libcurl reports both as 18.
TEST_F(TransferTest, ServerClosingMidBodyFailsWith18) {
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked);
        HttpRoute route;
        route.generatedSize = 1 << 20;
        route.closeAfter = 300000;
        route.chunked = chunked;
        server.SetRoute("/big.bin", route);
        EXPECT_EQ(18, downloader.DownloadFile(UrlOf("big.bin"), Local("big.bin")));
        EXPECT_FALSE(Exists("big.bin"));
    }
}

TEST_F(TransferTest, StalledServerFailsInsteadOfHoldingTheUpdate) {
    // Must be set before the download starts. One second is far below the route's delay of 20
    // seconds, so code 28, libcurl's timeout, comes from the stall limit and not from a late
    // answer.
    EnvScope stall("VARNOQ_STALL_SECONDS", "1");
    HttpRoute route;
    route.generatedSize = 1000;
    route.delayMs = 20000;
    server.SetRoute("/stalled.bin", route);
    WriteHostFile(dir / "stalled.bin", "older");
    EXPECT_EQ(28, downloader.DownloadFile(UrlOf("stalled.bin"), Local("stalled.bin")));
    EXPECT_FALSE(Exists("stalled.bin"));
}

TEST_F(TransferTest, BytesBeyondTheAnnouncedLengthAreNotStored) {
    // libcurl stops reading at Content-Length and drops the connection: the file holds
    // exactly what was announced.
    HttpRoute route;
    // Nine bytes are announced and 5000 more follow; the transfer still counts as a success.
    route.body = "announced";
    route.extraBytes = 5000;
    server.SetRoute("/more.bin", route);
    EXPECT_EQ(0, downloader.DownloadFile(UrlOf("more.bin"), Local("more.bin")));
    EXPECT_EQ("announced", Stored("more.bin"));
}

TEST_F(TransferTest, BodyUntilCloseWithoutLengthIsStored) {
    // With neither a length nor chunked encoding, the closed connection is the regular end of the
    // body, so here it means success and not code 18.
    RawServer raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it");
    ASSERT_TRUE(raw.Start());
    EXPECT_EQ(0, downloader.DownloadFile(platform::FromUtf8(raw.Url() + "x"), Local("x.bin")));
    EXPECT_EQ("all of it", Stored("x.bin"));
}

TEST_F(TransferTest, FailingDiskEndsTheTransferWithWriteError) {
    // A file size limit makes writes fail beyond 256 KiB, as a full disk would.
    HttpRoute route;
    // The body of 2 MiB is eight times the limit, so the writes fail well before its end.
    route.generatedSize = 2 << 20;
    server.SetRoute("/big.bin", route);
    int code = 0;
    {
        // The block ends the limit's lifetime before the results are checked; code is declared
        // outside so that it outlives the block.
        FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.Applied());
        code = downloader.DownloadFile(UrlOf("big.bin"), Local("big.bin"));
    }

    // 23 is libcurl's write error. The box list is compared as a whole, so the failure must be
    // shown exactly once.
    EXPECT_EQ(23, code);
    EXPECT_FALSE(Exists("big.bin"));
    EXPECT_EQ(std::vector<std::wstring>{FailureText(23, NarrowUrl("big.bin"))}, boxes.Texts());
}

TEST_F(TransferTest, HttpsHostIsVerified) {
    // A host with a certificate nobody vouches for must be refused, not trusted.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the openssl program is needed to make a certificate";
    const std::string cert = dir / "cert.pem";
    const std::string key = dir / "key.pem";
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                             " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                             key + "' -out '" + cert + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(make.c_str()));
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/x.bin", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "application/octet-stream");
    });
    // Bound before the thread starts, because the URL needs the port that the system picked.
    const int port = tls.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { tls.listen_after_bind(); });
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/x.bin";
    // The result is only kept here. The server is stopped and the thread joined before the checks,
    // since destroying a thread that is still joinable ends the whole program.
    const int code = downloader.DownloadFile(platform::FromUtf8(url), Local("x.bin"));
    tls.stop();
    serving.join();

    EXPECT_EQ(60, code); // peer certificate cannot be authenticated
    EXPECT_FALSE(Exists("x.bin"));
    EXPECT_EQ(std::vector<std::wstring>{FailureText(60, url)}, boxes.Texts());
}

// A whole file was asked for, never a range: an answer with a part of it (206) is not the
// file, whatever it holds, with or without progress.
TEST_F(TransferTest, PartialAnswerToAWholeRequestIsRefused) {
    // The answer is consistent in itself: bytes 0 to 8 are nine bytes, as are the length and the
    // body. The transfer would therefore look complete, and only the status tells that it is a
    // part.
    const std::string answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-8/100\r\n"
                               "Content-Length: 9\r\n\r\nmainmini:";
    for (const bool withProgress : {false, true}) {
        SCOPED_TRACE(withProgress);
        RawServer raw(answer);
        ASSERT_TRUE(raw.Start());
        const std::wstring url = platform::FromUtf8(raw.Url() + "version.txt");
        WriteHostFile(dir / "version.txt", "older");
        // The two calls take the local path and the URL in opposite order.
        const int code = withProgress
                             ? downloader.DownloadWithProgress(Local("version.txt"), url, -1)
                             : downloader.DownloadFile(url, Local("version.txt"));
        EXPECT_EQ(code, 33); // CURLE_RANGE_ERROR
        EXPECT_FALSE(Exists("version.txt"));
    }
}
