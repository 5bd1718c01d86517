// Transfers over HTTPS from nginx with a test authority's certificate: the scheduler's
// transfers go as streams of one HTTP/2 connection (offered by ALPN), and a certificate
// no trusted authority signed is refused.
#include "net/TransferScheduler.h"
#include "tests/net/TransferFixture.h"
#include "tests/support/TlsSite.h"

#include <set>
#include <sstream>

using namespace testsupport;

namespace {

#ifndef _WIN32

// Fetches files over TLS from a site started for each test, then judges the outcome by the stored
// files and the site's access log. The first test trusts the site's authority, sends 100 downloads
// through one shared scheduler, and reads the connection and protocol from each log line. The
// second runs without that trust and expects a failure with no request logged. File names and
// bodies are computed from an index, so the expected body can be rebuilt for comparison.
std::string Content(size_t i) {
    // The generated length varies with i and wraps around: i = 21 asks for 86379 bytes, i = 22 for
    // 478.
    return "file " + std::to_string(i) + " " + GeneratedContent(300 + (i * 4099) % 90000);
}

std::string Name(size_t i) {
    return "h" + std::to_string(i) + ".bin";
}

class Http2TransferTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        ASSERT_TRUE(site.Running()) << site.ErrorLog();
    }

    TlsSite site{dir / "tls"};
    EnvScope quickRetries{"VARNOQ_RETRY_PAUSE_MS", "0"};
};

TEST_F(Http2TransferTest, FilesFetchedTogetherAreStreamsOfOneConnection) {
    const EnvScope trusted("VARNOQ_CA_FILE", site.AuthorityFile());
    constexpr size_t kFiles = 100;
    for (size_t i = 0; i < kFiles; ++i)
        WriteHostFile(site.WwwDir() + "/" + Name(i), Content(i));
    // Starting from -1 keeps a download that never ran from passing as a success.
    std::vector<int> results(kFiles, -1);
    {
        // Declared before the downloader that is given its address, so it is destroyed after it.
        TransferScheduler scheduler(8);
        HttpDownloader together;
        together.UseScheduler(&scheduler);
        RunTogether(kFiles, static_cast<size_t>(scheduler.MostUnderWay()), [&](size_t i) {
            ResumableDownload download;
            download.url = platform::FromUtf8(site.Url() + Name(i));
            download.partPath = Local("got/" + Name(i));
            download.withProgress = false;
            download.makeFolder = true;
            results[i] = together.DownloadResumable(download);
        });
    }
    for (size_t i = 0; i < kFiles; ++i) {
        EXPECT_EQ(0, results[i]) << Name(i);
        EXPECT_EQ(Content(i), Stored("got/" + Name(i))) << Name(i);
    }
    EXPECT_TRUE(boxes.Texts().empty());
    const std::vector<std::string> log = site.AccessLog();
    EXPECT_EQ(kFiles, log.size());
    std::set<std::string> connections;
    for (const std::string& line : log) {
        std::istringstream fields(line);
        std::string connection;
        std::string protocol;
        fields >> connection >> protocol;
        connections.insert(connection);
        EXPECT_EQ("HTTP/2.0", protocol) << line;
    }
    EXPECT_EQ(1u, connections.size()) << "connections: " << connections.size();
}

TEST_F(Http2TransferTest, ACertificateOfAnUntrustedAuthorityIsRefused) {
    WriteHostFile(site.WwwDir() + "/one.txt", "one");
    const EnvScope untrusted("VARNOQ_CA_FILE", "", true);
    EXPECT_NE(
        0, downloader.DownloadFile(platform::FromUtf8(site.Url() + "one.txt"), Local("one.txt")));
    EXPECT_FALSE(Exists("one.txt"));
    // The TLS handshake fails before a request is sent, so the log stays empty.
    EXPECT_TRUE(site.AccessLog().empty());
}

#endif

} // namespace
