// The site behind a caching proxy, as behind a CDN: nginx keeps every answer for a day
// whatever the host's headers say, and takes no notice of the query (as many CDNs do),
// except for the manifest, the key statement and their signatures, which the README says
// must not be cached.
// New and updating players end with exactly the current release on their first run,
// through release after release; the host is asked for each release file once.
#include "PublishFixture.h"
#include "tests/support/TlsSite.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

// nginx as a caching proxy in front of origin, in its own folder; stopped at the end.
class CachingProxy {
public:
    // origin: "http://host:port", without a path, so that nginx passes each path on as
    // asked.
    CachingProxy(const std::string& folder, const std::string& origin) : m_dir(folder) {
        fs::create_directories(m_dir);
        for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
            m_port = testsupport::FreeLoopbackPort();
            WriteConfig(origin);
            if (!testsupport::StartNginxIn(m_dir))
                continue;
            for (int i = 0; i < 100 && !m_running; ++i) {
                m_running = testsupport::LoopbackAnswers(m_port);
                if (!m_running)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~CachingProxy() { testsupport::StopNginxIn(m_dir); }
    bool Running() const { return m_running; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    std::string Log() const { return testsupport::ReadHostFile(m_dir + "/error.log"); }

private:
    void WriteConfig(const std::string& origin) {
        testsupport::WriteHostFile(m_dir + "/nginx.conf", testsupport::NginxFolderLines(m_dir) +
                                                              R"(events { worker_connections 256; }
http {
  access_log )" + m_dir + R"(/access.log;
)" + testsupport::NginxTemporaryFolderLines(m_dir) + R"(
  proxy_cache_path )" + m_dir + R"(/cache levels=1:2 keys_zone=varnoq:10m inactive=1d;
  server {
    listen 127.0.0.1:)" + std::to_string(m_port) + R"(;
    location / {
      proxy_pass )" + origin + R"(;
      proxy_cache varnoq;
      proxy_cache_key $uri;
      proxy_cache_valid any 1d;
      proxy_ignore_headers Cache-Control Expires Set-Cookie Vary X-Accel-Expires;
      add_header X-Cache $upstream_cache_status;
    }
    location = /version.txt { proxy_pass )" + origin + R"(; }
    location = /version.txt.sig { proxy_pass )" + origin + R"(; }
    location = /varnoq-keys.txt { proxy_pass )" + origin + R"(; }
    location = /varnoq-keys.txt.sig { proxy_pass )" + origin + R"(; }
  }
}
)");
    }

    std::string m_dir;
    int m_port = 0;
    bool m_running = false;
};

class CachingProxyTest : public PublishFixture {};

TEST_F(CachingProxyTest, EveryPlayerGetsTheCurrentReleaseOnTheFirstRun) {
    std::string origin = m_server.Url();
    origin.pop_back();
    CachingProxy proxy(m_root / "proxy", origin);
    ASSERT_TRUE(proxy.Running()) << proxy.Log();
    const std::string key = m_root / "release.pem";
    UseNewReleaseKey(key, proxy.Url());
    const std::vector<std::string> publish{GameDir(),   SiteDir(), "--cdn",
                                           proxy.Url(), "--sign",  key};
    auto expectFirstRunExact = [&](const std::string& player) {
        const ToolResult run = UpdateAs(player);
        EXPECT_EQ(run.exitCode, 0) << player << ":\n" << run.err;
        ExpectInstalled(player, GameSnapshot());
    };

    WriteDefaultGame();
    ASSERT_EQ(RunTool("varnoq-publish", publish).exitCode, 0);
    expectFirstRunExact("first");
    expectFirstRunExact("second"); // from the proxy's cache
    // Each release changes files (and so the package) that the proxy holds already.
    const std::vector<std::pair<std::string, std::string>> changes{
        {"readme.txt", "release two\n"},
        {"stepora_Data/Managed/Game.dll", "release three's code"},
        {"readme.txt", "release four\n"},
    };
    int player = 0;
    for (const auto& [path, content] : changes) {
        SCOPED_TRACE(content);
        WriteGameFile(path, content);
        ASSERT_EQ(RunTool("varnoq-publish", publish).exitCode, 0);
        expectFirstRunExact("first");
        expectFirstRunExact("second");
        expectFirstRunExact("new-" + std::to_string(++player));
    }
    // The release key replaced: the statement comes from the host, the live release's
    // content published again under the new key through the proxy.
    ASSERT_EQ(RunTool("varnoq-publish", {"--new-key", m_root / "k2.pem"}).exitCode, 0);
    const ToolResult rotated =
        RunTool("varnoq-publish", {SiteDir(), "--rotate-key", key, m_root / "k2.pem"});
    ASSERT_EQ(rotated.exitCode, 0) << rotated.err;
    expectFirstRunExact("first");
    expectFirstRunExact("second");
    expectFirstRunExact("new-after-rotation");
    // The proxy cached: every file of a release folder reached the host at most once.
    std::map<std::string, int> asked;
    for (const auto& request : m_server.Requests()) {
        if (request.path.rfind("/varnoq-releases/", 0) == 0) {
            EXPECT_EQ(++asked[request.path], 1) << request.path;
        }
    }
    EXPECT_TRUE(asked.count("/varnoq-releases/1/vornet_1.zip"));
    EXPECT_TRUE(asked.count("/varnoq-releases/4/readme.txt"));
}

} // namespace
} // namespace tooltest
