// Whole varnoq-update runs against a host that turns players away for a while, against
// several resource hosts and against a cdn with mirrors, signed and unsigned.
#include "PublishFixture.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace tooltest {
namespace {

// A port on 127.0.0.1 where nothing listens: a host that is down.
std::string DownHostUrl() {
    testsupport::HttpServer closed;
    EXPECT_TRUE(closed.Start());
    const std::string url = closed.Url();
    closed.Stop();
    return url;
}

class BusyHostUpdateTest : public PublishFixture {
protected:
    void WriteConfig(const std::string& resourceHost, const std::string& extra = "") {
        testsupport::WriteHostFile(m_root / "launcher/config_plok.ini",
                                   "ResourceHost=" + resourceHost +
                                       "\nVersionFileName=version.txt\nPath=tovr\n" + extra);
    }

    // varnoq-update on a player machine of its own below m_root/players/<name>.
    ToolResult UpdateAs(const std::string& name, const std::string& retryPauseMs) {
        const std::string root = m_root / ("players/" + name);
        for (const char* dir : {"home", "tmp", "d", "registry"})
            fs::create_directories(root + "/" + dir);
        return RunTool("varnoq-update", {"--config", m_root / "launcher/config_plok.ini"},
                       {{"HOME", root + "/home"},
                        {"TMP", root + "/tmp"},
                        {"VARNOQ_DRIVES", "D=" + root + "/d:fixed:100G"},
                        {"VARNOQ_REGISTRY", root + "/registry"},
                        {"VARNOQ_MESSAGEBOX", "ok"},
                        {"VARNOQ_RETRY_PAUSE_MS", retryPauseMs}});
    }

    std::string MakeKey() {
        const ToolResult made = RunTool("varnoq-publish", {"--new-key", m_root / "release.pem"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    }

    // A new site, installation and registry, a launcher configured for the fixture's host
    // (with a new release key when signed) and the default game: answers the publisher's
    // arguments for a cdn with the fixture's host as its mirror.
    std::vector<std::string> StartOnCdn(const std::string& cdn, bool signedRelease) {
        fs::remove_all(SiteDir());
        fs::remove_all(InstallDir());
        fs::remove_all(m_root / "registry");
        fs::create_directories(m_root / "registry");
        std::vector<std::string> args{GameDir(), SiteDir(),      "--cdn",
                                      cdn,       "--cdn-mirror", m_server.Url()};
        std::string extra;
        if (signedRelease) {
            fs::remove(m_root / "release.pem");
            extra = "ReleaseKey=" + MakeKey() + "\n";
            args.insert(args.end(), {"--sign", m_root / "release.pem"});
        }
        WriteConfig(m_server.Url(), extra);
        WriteDefaultGame();
        return args;
    }
};

TEST_F(BusyHostUpdateTest, RunFinishesWhileTheHostTurnsItsFirstRequestsAway) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    // The manifest, then the list, the package: each turned away once or more.
    m_server.AnswerBusy(4, 503, {{"Retry-After", "1"}});
    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_NE(update.err.find("the resource host is busy; trying again in "), std::string::npos)
        << update.err;
    EXPECT_EQ(update.err.find("messagebox"), std::string::npos) << update.err;
    EXPECT_EQ(m_server.BusyLeft(), 0u);
}

// 30 players started together against a host that answers 503 with Retry-After: 1 to
// its first 30 requests: every run finishes, and they come back spread over the second
// after the one the host asked for, not together. The real pauses (a first bound of 1 s).
TEST_F(BusyHostUpdateTest, ThirtyPlayersTurnedAwayTogetherComeBackSpreadOut) {
    constexpr int kPlayers = 30;
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    m_server.ClearRequests();
    m_server.AnswerBusy(kPlayers, 503, {{"Retry-After", "1"}});
    std::vector<ToolResult> results(kPlayers);
    std::vector<std::thread> players;
    for (int i = 0; i < kPlayers; ++i)
        players.emplace_back(
            [this, i, &results] { results[i] = UpdateAs("p" + std::to_string(i), "1000"); });
    for (std::thread& player : players)
        player.join();
    for (int i = 0; i < kPlayers; ++i)
        EXPECT_EQ(results[i].exitCode, 0) << "player " << i << ": " << results[i].err;

    // The manifest requests in order: the first turned away, the rest came back.
    std::vector<testsupport::HttpRequestRecord> manifests;
    for (const auto& request : m_server.Requests())
        if (request.path == "/version.txt")
            manifests.push_back(request);
    ASSERT_GE(manifests.size(), static_cast<size_t>(2 * kPlayers));
    std::sort(manifests.begin(), manifests.end(),
              [](const auto& a, const auto& b) { return a.at < b.at; });
    const auto first = manifests.front().at;
    const auto lastTurnedAway = manifests[kPlayers - 1].at;
    std::vector<int64_t> comeBack;
    for (size_t i = kPlayers; i < manifests.size(); ++i)
        comeBack.push_back(
            std::chrono::duration_cast<milliseconds>(manifests[i].at - first).count());
    std::vector<int> tenths(40, 0);
    for (int64_t ms : comeBack)
        ++tenths[std::min<int64_t>(39, ms / 100)];
    std::cout << "the " << kPlayers << " manifest requests turned away arrived within "
              << std::chrono::duration_cast<milliseconds>(lastTurnedAway - first).count()
              << " ms; the later ones, by tenth of a second after the first request:\n";
    for (size_t t = 0; t < tenths.size(); ++t)
        if (tenths[t] > 0)
            std::cout << "  " << t * 100 << "-" << t * 100 + 99
                      << " ms: " << std::string(static_cast<size_t>(tenths[t]), '#') << "\n";
    // Each waited at least the second it was asked to.
    EXPECT_GE(comeBack.front(), 990);
    EXPECT_GE(comeBack.back() - comeBack.front(), 500) << "the players came back together";
    EXPECT_LE(*std::max_element(tenths.begin(), tenths.end()), 10)
        << "a tenth of a second held a third of the players";
}

TEST_F(BusyHostUpdateTest, TheNextResourceHostAnswersWhenTheFirstIsDown) {
    WriteDefaultGame();
    ASSERT_EQ(Publish().exitCode, 0);
    WriteConfig(DownHostUrl() + ";" + m_server.Url());
    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(update.err.find("messagebox"), std::string::npos) << update.err;
}

// The manifest's cdn down or failing, its mirror whole: a release installs and a later
// one updates file by file, signed or not, from the mirror, and a signed one is checked
// the same way whichever host answers.
TEST_F(BusyHostUpdateTest, TheCdnMirrorAnswersWhenTheCdnIsDownOrFailing) {
    struct Case {
        const char* name;
        bool signedRelease;
        bool cdnDown; // else a host that has none of the files
    };
    for (const Case& c :
         {Case{"unsigned, cdn down", false, true}, Case{"unsigned, cdn failing", false, false},
          Case{"signed, cdn down", true, true}, Case{"signed, cdn failing", true, false}}) {
        SCOPED_TRACE(c.name);
        testsupport::HttpServer empty;
        empty.ServeFolder(m_root / "nothing");
        ASSERT_TRUE(empty.Start());
        const std::string cdn = c.cdnDown ? DownHostUrl() : empty.Url();
        const std::vector<std::string> publishArgs = StartOnCdn(cdn, c.signedRelease);
        ToolResult published = RunTool("varnoq-publish", publishArgs);
        ASSERT_EQ(published.exitCode, 0) << published.err;
        // The mirror serves the same site: the release is in the same folder there.
        EXPECT_EQ(Manifest()["cdnmirrors"], m_server.Url() + "varnoq-releases/1/");

        m_server.ClearRequests();
        ToolResult first = Update();
        ASSERT_EQ(first.exitCode, 0) << first.err;
        ExpectInstalledAsGame();
        EXPECT_TRUE(RequestedPathSet().count(Served("vornet_1.zip")));
        EXPECT_EQ(first.err.find("messagebox"), std::string::npos) << first.err;
        if (c.signedRelease) {
            EXPECT_NE(first.err.find("verified against signed release 1"), std::string::npos)
                << first.err;
        }

        WriteGameFile("readme.txt", "read me, release two\n");
        published = RunTool("varnoq-publish", publishArgs);
        ASSERT_EQ(published.exitCode, 0) << published.err;
        m_server.ClearRequests();
        ToolResult second = Update();
        ASSERT_EQ(second.exitCode, 0) << second.err;
        ExpectInstalledAsGame();
        EXPECT_TRUE(RequestedPathSet().count(Served("readme.txt")));
        EXPECT_FALSE(RequestedPathSet().count(Served("vornet_1.zip")));
    }
}

// The cdn serves a damaged copy of a changed file (its size, other bytes), the mirror the
// right one: the file is asked once from each, and the install ends exact; signed or
// not. With the damaged copy on every host the run fails and the copy is never put in
// place. The file is large enough to stream to disk, where its check runs as it arrives.
TEST_F(BusyHostUpdateTest, ADamagedCopyOnTheCdnIsFetchedAgainFromTheMirror) {
    struct Case {
        const char* name;
        bool signedRelease;
        bool damagedEverywhere;
    };
    constexpr size_t kSize = 100 * 1024;
    for (const Case& c : {Case{"unsigned", false, false}, Case{"signed", true, false},
                          Case{"unsigned, damaged everywhere", false, true},
                          Case{"signed, damaged everywhere", true, true}}) {
        SCOPED_TRACE(c.name);
        testsupport::HttpServer cdnHost;
        cdnHost.ServeFolder(SiteDir());
        ASSERT_TRUE(cdnHost.Start());
        const std::vector<std::string> publishArgs = StartOnCdn(cdnHost.Url(), c.signedRelease);
        const std::string first = IncompressibleContent(kSize, 1);
        WriteGameFile("big.dat", first);
        ToolResult published = RunTool("varnoq-publish", publishArgs);
        ASSERT_EQ(published.exitCode, 0) << published.err;
        ToolResult installed = Update();
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        ExpectInstalledAsGame();

        WriteGameFile("big.dat", IncompressibleContent(kSize, 2));
        published = RunTool("varnoq-publish", publishArgs);
        ASSERT_EQ(published.exitCode, 0) << published.err;
        const std::string path = Served("big.dat");
        const std::string damaged = IncompressibleContent(kSize, 3);
        cdnHost.SetBody(path, damaged);
        if (c.damagedEverywhere)
            m_server.SetBody(path, damaged);
        cdnHost.ClearRequests();
        m_server.ClearRequests();
        const ToolResult update = Update();
        m_server.ClearRoute(path);
        EXPECT_EQ(cdnHost.RequestCount(path), 1u);
        EXPECT_EQ(update.err.find("curl download failed"), std::string::npos) << update.err;
        if (c.damagedEverywhere) {
            EXPECT_NE(update.exitCode, 0) << update.err;
            EXPECT_GE(m_server.RequestCount(path), 1u);
            EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/big.dat"), first);
        } else {
            ASSERT_EQ(update.exitCode, 0) << update.err;
            ExpectInstalledAsGame();
            EXPECT_EQ(m_server.RequestCount(path), 1u);
        }
        EXPECT_FALSE(fs::exists(InstallDir() + "/big.dat.varnoq-part"));
    }
}

TEST_F(BusyHostUpdateTest, MirrorsThatAreNoBaseAddressesAreRefusedByThePublisher) {
    WriteDefaultGame();
    for (const std::string& mirror :
         {std::string("http://a/;http://b/"), std::string("http://a")}) {
        SCOPED_TRACE(mirror);
        const ToolResult refused = Publish({"--cdn-mirror", mirror});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.err.find("--cdn-mirror"), std::string::npos) << refused.err;
        EXPECT_FALSE(fs::exists(SitePath("version.txt")));
    }
}

} // namespace
} // namespace tooltest
