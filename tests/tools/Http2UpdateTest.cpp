// varnoq-update against a site that nginx serves over HTTPS with HTTP/2, its certificate
// made by an authority of the test's own: a signed release installs and then updates
// file by file, each run over one HTTP/2 connection; without the test's authority the
// run trusts nothing of the host and installs nothing.
#include "PublishFixture.h"
#include "tests/support/TlsSite.h"

#include <set>
#include <sstream>

namespace tooltest {
namespace {

class Http2UpdateTest : public PublishFixture {
protected:
    void WriteManyFiles(const std::string& tag) {
        for (int i = 0; i < 40; ++i)
            WriteGameFile("stepora_Data/many/f" + std::to_string(i) + ".txt",
                          tag + " " + std::to_string(i) + " " + std::string(100 + 311 * i, 'm'));
    }
    // The connection numbers nginx logged since the given line, all for HTTP/2.
    std::set<std::string> Http2ConnectionsSince(const testsupport::TlsSite& site, size_t from) {
        std::set<std::string> connections;
        const std::vector<std::string> log = site.AccessLog();
        for (size_t i = from; i < log.size(); ++i) {
            std::istringstream fields(log[i]);
            std::string connection;
            std::string protocol;
            fields >> connection >> protocol;
            EXPECT_EQ("HTTP/2.0", protocol) << log[i];
            connections.insert(connection);
        }
        return connections;
    }
};

TEST_F(Http2UpdateTest, ASignedReleaseComesOverOneHttp2ConnectionPerRun) {
    testsupport::TlsSite site(m_root / "tls");
    ASSERT_TRUE(site.Running()) << site.ErrorLog();
    const std::string key = m_root / "release.pem";
    UseNewReleaseKey(key, site.Url());
    WriteDefaultGame();
    WriteManyFiles("first");
    const std::vector<std::string> publish{GameDir(),  site.WwwDir(), "--cdn",
                                           site.Url(), "--sign",      key};
    ASSERT_EQ(RunTool("varnoq-publish", publish).exitCode, 0);

    const ToolResult untrusted = UpdateAs("untrusting");
    EXPECT_EQ(untrusted.exitCode, 1) << untrusted.err;
    EXPECT_TRUE(site.AccessLog().empty()) << "a request went past a certificate it cannot trust";

    const std::map<std::string, std::string> trust{{"VARNOQ_CA_FILE", site.AuthorityFile()}};
    const ToolResult first = UpdateAs("player", trust);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ExpectInstalled("player", GameSnapshot());
    const size_t afterFirst = site.AccessLog().size();
    EXPECT_EQ(1u, Http2ConnectionsSince(site, 0).size());

    WriteManyFiles("second");
    ASSERT_EQ(RunTool("varnoq-publish", publish).exitCode, 0);
    const ToolResult second = UpdateAs("player", trust);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    ExpectInstalled("player", GameSnapshot());
    // The manifest, its signature, the key statement (none on this site), both lists and
    // the 40 changed files.
    EXPECT_EQ(45u, site.AccessLog().size() - afterFirst);
    EXPECT_EQ(1u, Http2ConnectionsSince(site, afterFirst).size());
}

} // namespace
} // namespace tooltest
