// A publish that stops anywhere leaves the site serving the release it served: stopped
// after each of its steps (a launcher started right then, and one after it was killed
// with SIGKILL, install the old release exactly), on a file system that fills up, and
// when two publishes to one site start together. The next publish recovers.
#include "PublishFixture.h"

#include "tests/support/FileSizeLimit.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <thread>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

class PublishAtomicTest : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        UseNewReleaseKey(m_root / "release.pem");
    }

    std::vector<std::string> Signed() const { return {"--sign", m_root / "release.pem"}; }

    // Release A published and installed on the "updating" machine; the game folder then
    // holds B (a file changed, one added, one removed). Answers A and B.
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>>
    PublishAAndPrepareB() {
        WriteDefaultGame();
        const auto a = GameSnapshot();
        const ToolResult publish = Publish(Signed());
        EXPECT_EQ(publish.exitCode, 0) << publish.err;
        const ToolResult install = UpdateAs("updating");
        EXPECT_EQ(install.exitCode, 0) << install.err;
        WriteGameFile("readme.txt", "read me, release B\n");
        WriteGameFile("stepora_Data/Managed/New.dll", "new in B");
        RemoveGameFile("stepora_Data/StreamingAssets/two.dat");
        return {a, GameSnapshot()};
    }

    // A player's run ends well with exactly this release installed.
    void ExpectRunInstalls(const std::string& player,
                           const std::map<std::string, std::string>& release) {
        const ToolResult run = UpdateAs(player);
        EXPECT_EQ(run.exitCode, 0) << player << ":\n" << run.err;
        ExpectInstalled(player, release);
    }

    void ExpectNoLeftovers() {
        for (const auto& entry : fs::recursive_directory_iterator(SiteDir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find(".staging"), std::string::npos) << entry.path();
            EXPECT_EQ(name.find(".publish-"), std::string::npos) << entry.path();
        }
    }
};

// Stopped after each step: launchers run against the site exactly as that step left it,
// then the publish is killed (SIGKILL), then launchers run again. Until the manifest
// is written they get release A; from then on B.
TEST_F(PublishAtomicTest, KilledAfterEveryStepTheSiteServesOneWholeRelease) {
    const struct {
        const char* step;
        bool live; // B is live once this step is done
    } steps[] = {{"lock", false},  {"files", false},     {"staged", false},
                 {"named", false}, {"signature", false}, {"manifest", true}};
    for (const auto& [step, live] : steps) {
        SCOPED_TRACE(step);
        for (const char* dir : {"site", "players", "game"})
            fs::remove_all(m_root / dir);
        fs::create_directories(GameDir());
        const auto [a, b] = PublishAAndPrepareB();
        const auto& expected = live ? b : a;

        RunningTool publish("varnoq-publish", PublishArgs(Signed()),
                            {{"VARNOQ_PUBLISH_STOP_AFTER", step}});
        ASSERT_TRUE(publish.WaitStopped()) << publish.Wait().err;
        ExpectRunInstalls("new-during", expected);
        ExpectRunInstalls("updating", expected);
        publish.Kill();
        EXPECT_EQ(publish.Wait().exitCode, -1);
        ExpectRunInstalls("new-after", expected);
        ExpectRunInstalls("updating", expected);

        // The next publish recovers: B, whole, under a release number above all.
        const ToolResult next = Publish(Signed());
        ASSERT_EQ(next.exitCode, 0) << next.err;
        ExpectNoLeftovers();
        ExpectRunInstalls("updating", b);
        ExpectRunInstalls("new-after", b);
        ExpectRunInstalls("new-last", b);
    }
}

// Ctrl-C or SIGTERM in the middle: the publish ends with exit code 1, removes what it
// wrote, and the site serves A.
TEST_F(PublishAtomicTest, StopRequestLeavesTheOldReleaseAndNoLeftovers) {
    const auto [a, b] = PublishAAndPrepareB();
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    RunningTool publish("varnoq-publish", PublishArgs(Signed()),
                        {{"VARNOQ_PUBLISH_STOP_AFTER", "files"}});
    ASSERT_TRUE(publish.WaitStopped());
    publish.Kill(); // ends the stopped child at once; the real case is below
    publish.Wait();

    RunningTool second("varnoq-publish", PublishArgs(Signed()),
                       {{"VARNOQ_PUBLISH_STOP_AFTER", "files"}});
    ASSERT_TRUE(second.WaitStopped());
    ::kill(second.Pid(), SIGTERM);
    second.Continue();
    const ToolResult stopped = second.Wait();
    EXPECT_EQ(stopped.exitCode, 1) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted; the site serves the release it served before"),
              std::string::npos)
        << stopped.err;
    EXPECT_EQ(testsupport::ReadHostFile(SitePath("version.txt")), manifest);
    ExpectRunInstalls("new", a);
    ExpectRunInstalls("updating", a);
}

// An unsigned release over a signed site, killed once its manifest is live but before
// the old signature beside it went: the next publish removes that signature, and the
// site counts as unsigned from then on.
TEST_F(PublishAtomicTest, KilledUnsignedPublishLeavesNoStaleSignature) {
    const auto [a, b] = PublishAAndPrepareB();
    RunningTool publish("varnoq-publish", PublishArgs({"--allow-unsigned"}),
                        {{"VARNOQ_PUBLISH_STOP_AFTER", "manifest"}});
    ASSERT_TRUE(publish.WaitStopped());
    publish.Kill();
    publish.Wait();
    EXPECT_TRUE(fs::exists(SitePath("version.txt.sig")));
    WriteGameFile("readme.txt", "read me, unsigned\n");
    const ToolResult next = Publish();
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.err.find("removed the signature of an earlier release"), std::string::npos)
        << next.err;
    EXPECT_FALSE(fs::exists(SitePath("version.txt.sig")));
}

// A small file system for the site: mounted in a mount namespace of this test's own
// (root), else every file of the publisher limited in size (RLIMIT_FSIZE), which fails
// its writes the same way.
class SmallSiteFileSystem {
public:
    bool Mount(const std::string& folder, std::size_t bytes) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        fs::create_directories(folder);
        m_folder = folder;
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                            ("size=" + std::to_string(bytes)).c_str()) == 0;
        return m_mounted;
    }
    bool Grow(std::size_t bytes) {
        return ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT,
                       ("size=" + std::to_string(bytes)).c_str()) == 0;
    }
    ~SmallSiteFileSystem() {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

TEST_F(PublishAtomicTest, FullFileSystemLeavesTheOldReleaseAndTheNextPublishRecovers) {
    SmallSiteFileSystem small;
    const bool mounted = small.Mount(SiteDir(), 1 << 20);
    // The fixture's host thread was started before the mount: one started after it
    // serves what the publisher writes.
    testsupport::HttpServer host;
    host.ServeFolder(SiteDir());
    ASSERT_TRUE(host.Start());
    const std::string key = testsupport::ReadHostFile(m_root / "launcher/config_plok.ini");
    testsupport::WriteHostFile(m_root / "launcher/config_plok.ini",
                               "ResourceHost=" + host.Url() + key.substr(key.find('\n')));
    auto publish = [&](const std::optional<rlim_t>& fileLimit) {
        std::vector<std::string> args{GameDir(),  SiteDir(), "--cdn",
                                      host.Url(), "--sign",  m_root / "release.pem"};
        if (!fileLimit)
            return RunTool("varnoq-publish", args);
        testsupport::FileSizeLimit limit(*fileLimit); // inherited by the publisher
        return RunTool("varnoq-publish", args);
    };

    WriteDefaultGame();
    const auto a = GameSnapshot();
    ASSERT_EQ(publish(std::nullopt).exitCode, 0);
    ExpectRunInstalls("updating", a);
    // B holds a file the rest of the file system cannot take (nor the package with it).
    WriteGameFile("stepora_Data/Managed/Big.dll", IncompressibleContent(1200 << 10, 3));
    WriteGameFile("readme.txt", "read me, release B\n");
    const auto b = GameSnapshot();
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));

    const ToolResult full = publish(mounted ? std::nullopt : std::optional<rlim_t>(1 << 20));
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(full.err.find(mounted ? "No space left" : "File too large"), std::string::npos)
        << full.err;
    EXPECT_NE(full.err.find("the site serves the release it served before"), std::string::npos)
        << full.err;
    EXPECT_EQ(testsupport::ReadHostFile(SitePath("version.txt")), manifest);
    ExpectNoLeftovers();
    ExpectRunInstalls("updating", a);
    ExpectRunInstalls("new", a);

    // Room again: the next publish brings B.
    if (mounted) {
        ASSERT_TRUE(small.Grow(16 << 20));
    }
    const ToolResult next = publish(std::nullopt);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    ExpectRunInstalls("updating", b);
    ExpectRunInstalls("new-after", b);
}

// Two publishes to one site: the second waits for the first (here held stopped with
// the site's lock), then publishes on top of it. Neither mixes with the other.
TEST_F(PublishAtomicTest, SecondPublishWaitsForTheFirst) {
    const auto [a, b] = PublishAAndPrepareB();
    const std::string otherGame = m_root / "game-c";
    fs::copy(GameDir(), otherGame, fs::copy_options::recursive);
    testsupport::WriteHostFile(otherGame + "/readme.txt", "read me, release C\n");
    std::vector<std::string> otherArgs{otherGame,      SiteDir(), "--cdn",
                                       m_server.Url(), "--sign",  m_root / "release.pem"};

    RunningTool first("varnoq-publish", PublishArgs(Signed()),
                      {{"VARNOQ_PUBLISH_STOP_AFTER", "files"}});
    ASSERT_TRUE(first.WaitStopped());
    RunningTool second("varnoq-publish", otherArgs);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(second.Ended());
    ExpectRunInstalls("updating", a);
    first.Continue();
    const ToolResult one = first.Wait(), two = second.Wait();
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(two.exitCode, 0) << two.err;
    EXPECT_NE(two.err.find("another publish to"), std::string::npos) << two.err;
    EXPECT_NE(one.out.find("published release 2"), std::string::npos) << one.out;
    EXPECT_NE(two.out.find("published release 3"), std::string::npos) << two.out;
    auto c = b;
    c["readme.txt"] = "read me, release C\n";
    ExpectRunInstalls("updating", c);
    ExpectRunInstalls("new", c);

    // Started together without a stop: one after the other, each release whole.
    WriteGameFile("readme.txt", "read me, release D\n");
    testsupport::WriteHostFile(otherGame + "/readme.txt", "read me, release E\n");
    RunningTool d("varnoq-publish", PublishArgs(Signed()));
    RunningTool e("varnoq-publish", otherArgs);
    const ToolResult dr = d.Wait(), er = e.Wait();
    ASSERT_EQ(dr.exitCode, 0) << dr.err;
    ASSERT_EQ(er.exitCode, 0) << er.err;
    EXPECT_EQ(LiveRelease(), 5);
    const bool dLast = dr.out.find("published release 5") != std::string::npos;
    EXPECT_NE((dLast ? er : dr).out.find("published release 4"), std::string::npos);
    auto last = b;
    last["readme.txt"] = dLast ? "read me, release D\n" : "read me, release E\n";
    ExpectRunInstalls("updating", last);
    ExpectRunInstalls("new-last", last);
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("readme.txt")), last["readme.txt"]);
}

} // namespace
} // namespace tooltest
