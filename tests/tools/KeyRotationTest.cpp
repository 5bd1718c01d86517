// Whole runs of varnoq-publish's key rotations and varnoq-update against a host the test
// controls: a replaced release key is taken and the old one refused, a new root is
// reached from the configured one through the site's chain of key statements, and a
// release floor pushed up with a stolen key comes down once the key is replaced.
#include "PublishFixture.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

class KeyRotationTest : public PublishFixture {
protected:
    std::string NewKey(const std::string& name, const char* option = "--new-key") {
        const ToolResult made = RunTool("varnoq-publish", {option, m_root / name});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    }
    void Configure(const std::string& keyLine) {
        testsupport::WriteHostFile(m_root / "launcher/config_plok.ini",
                                   "ResourceHost=" + m_server.Url() +
                                       "\nVersionFileName=version.txt\nPath=tovr\n" + keyLine +
                                       "\n");
    }
    ToolResult Rotate(const char* option, const std::string& signer, const std::string& next) {
        return RunTool("varnoq-publish", {SiteDir(), option, m_root / signer, m_root / next});
    }
    ToolResult PublishWith(const std::string& key, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--sign", m_root / key});
        return Publish(extra);
    }
    std::string Record(const std::string& installDir, const char* name) const {
        return testsupport::ReadHostFile(installDir + "/" + name);
    }
};

// A site signed with a release key alone (ReleaseKey=): the first rotation makes the
// site's first statement, signed by that key as the root; the new key's releases are
// taken, the old key's refused.
TEST_F(KeyRotationTest, RotatedReleaseKeyIsTakenAndTheOldOneRefused) {
    Configure("ReleaseKey=" + NewKey("release.pem"));
    WriteDefaultGame();
    ASSERT_EQ(PublishWith("release.pem").exitCode, 0);
    ASSERT_EQ(Update().exitCode, 0);

    const std::string k2 = NewKey("k2.pem");
    const ToolResult rotated = Rotate("--rotate-key", "release.pem", "k2.pem");
    ASSERT_EQ(rotated.exitCode, 0) << rotated.err;
    EXPECT_NE(rotated.out.find("key statement 1 published"), std::string::npos) << rotated.out;
    EXPECT_NE(rotated.out.find("published release 2 with the content of release 1"),
              std::string::npos)
        << rotated.out;
    EXPECT_TRUE(fs::exists(SitePath("varnoq-keys/1.txt.sig")));
    m_server.ClearRequests();
    const ToolResult taken = Update();
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_TRUE(RequestedPathSet().count("/varnoq-keys.txt.sig"));
    EXPECT_NE(Record(InstallDir(), "varnoq-keys-accepted.txt").find("version:1\n"),
              std::string::npos);
    // A damaged record: the statements are checked from the configured key again, and
    // the record written anew.
    testsupport::WriteHostFile(InstallDir() + "/varnoq-keys-accepted.txt", "version:\n\xff");
    const ToolResult damaged = Update();
    EXPECT_EQ(damaged.exitCode, 0) << damaged.err;
    EXPECT_NE(Record(InstallDir(), "varnoq-keys-accepted.txt").find("version:1\n"),
              std::string::npos);

    // The publisher keeps the operator from signing with a key the statement does not name.
    WriteGameFile("readme.txt", "read me, release three\n");
    const ToolResult refusedPublish = PublishWith("release.pem");
    EXPECT_EQ(refusedPublish.exitCode, 2);
    EXPECT_NE(refusedPublish.err.find("does not name the key"), std::string::npos)
        << refusedPublish.err;
    ASSERT_EQ(PublishWith("k2.pem").exitCode, 0);
    EXPECT_EQ(Update().exitCode, 0);
    ExpectInstalledAsGame();

    // A player who never ran before the rotation takes it too.
    EXPECT_EQ(UpdateAs("late").exitCode, 0);
    ExpectInstalled("late", GameSnapshot());

    WriteGameFile("readme.txt", "read me, signed with the old key\n");
    ASSERT_EQ(PublishWith("release.pem", {"--allow-new-key"}).exitCode, 0);
    const ToolResult old = Update();
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_NE(old.err.find("the manifest's signature does not verify with the release key named "
                           "by key statement 1"),
              std::string::npos)
        << old.err;
    EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/readme.txt"), "read me, release three\n");
}

// A launcher built or configured with a root key takes only what the site's statement
// names: without a statement, the root alone may sign (and an offline root does not).
TEST_F(KeyRotationTest, ConfiguredRootTakesTheReleaseKeyItsStatementNames) {
    const std::string root = NewKey("root.pem", "--new-root-key");
    NewKey("release.pem");
    // The configured ReleaseRootKey wins over a ReleaseKey line.
    Configure("ReleaseRootKey=" + root + "\nReleaseKey=" + NewKey("unused.pem"));
    WriteDefaultGame();
    ASSERT_EQ(PublishWith("release.pem").exitCode, 0);
    const ToolResult without = Update();
    EXPECT_EQ(without.exitCode, 1);
    EXPECT_NE(without.err.find("does not verify with the release key"), std::string::npos)
        << without.err;
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));

    const ToolResult rotated = Rotate("--rotate-key", "root.pem", "release.pem");
    ASSERT_EQ(rotated.exitCode, 0) << rotated.err;
    // The live release is signed with the named key already: nothing published again.
    EXPECT_EQ(rotated.out.find("published release"), std::string::npos) << rotated.out;
    const ToolResult with = Update();
    EXPECT_EQ(with.exitCode, 0) << with.err;
    ExpectInstalledAsGame();

    // A root key file that is not the site's root signs no statement for it.
    NewKey("stranger.pem");
    const ToolResult stranger = Rotate("--rotate-key", "stranger.pem", "release.pem");
    EXPECT_EQ(stranger.exitCode, 2);
    EXPECT_NE(stranger.err.find("is not the site's root key"), std::string::npos) << stranger.err;

    Configure("ReleaseRootKey=" + root.substr(3));
    const ToolResult garbled = Update();
    EXPECT_EQ(garbled.exitCode, 1);
    EXPECT_NE(garbled.err.find("the configured ReleaseRootKey is not a root key"),
              std::string::npos)
        << garbled.err;
}

// Two root rotations and a release key rotation: a launcher that accepted statement 1
// walks statements 2 and 3 from the site's chain; one that never ran walks all three
// from the configured root. Afterwards the old roots sign nothing it takes.
TEST_F(KeyRotationTest, NewRootsAreReachedThroughTheChainFromTheConfiguredRoot) {
    const std::string r0 = NewKey("r0.pem", "--new-root-key");
    NewKey("r1.pem", "--new-root-key");
    NewKey("r2.pem", "--new-root-key");
    NewKey("k1.pem");
    NewKey("k2.pem");
    Configure("ReleaseRootKey=" + r0);
    WriteDefaultGame();
    ASSERT_EQ(PublishWith("k1.pem").exitCode, 0);
    ASSERT_EQ(Rotate("--rotate-key", "r0.pem", "k1.pem").exitCode, 0);
    ASSERT_EQ(Update().exitCode, 0);

    ASSERT_EQ(Rotate("--rotate-root", "r0.pem", "r1.pem").exitCode, 0);
    const ToolResult staleRoot = Rotate("--rotate-root", "r0.pem", "r2.pem");
    EXPECT_EQ(staleRoot.exitCode, 2) << "the old root no longer speaks for the site";
    ASSERT_EQ(Rotate("--rotate-key", "r1.pem", "k2.pem").exitCode, 0);
    ASSERT_EQ(Rotate("--rotate-root", "r1.pem", "r2.pem").exitCode, 0);
    WriteGameFile("readme.txt", "read me, after the new roots\n");
    ASSERT_EQ(PublishWith("k2.pem").exitCode, 0);

    m_server.ClearRequests();
    const ToolResult walked = Update();
    EXPECT_EQ(walked.exitCode, 0) << walked.err;
    ExpectInstalledAsGame();
    const std::set<std::string> asked = RequestedPathSet();
    EXPECT_TRUE(asked.count("/varnoq-keys/2.txt") && asked.count("/varnoq-keys/3.txt"));
    EXPECT_FALSE(asked.count("/varnoq-keys/1.txt"));
    EXPECT_NE(Record(InstallDir(), "varnoq-keys-accepted.txt").find("version:4\n"),
              std::string::npos);

    EXPECT_EQ(UpdateAs("fresh").exitCode, 0);
    ExpectInstalled("fresh", GameSnapshot());

    // The next run needs no chain: the current statement is signed by the recorded root.
    m_server.ClearRequests();
    EXPECT_EQ(Update().exitCode, 0);
    EXPECT_FALSE(RequestedPathSet().count("/varnoq-keys/3.txt"));
}

// Launchers configured with a release key alone move to an offline root: the release
// key, their root so far, hands on to the new root, which then names the release keys;
// from then on the old key speaks for nothing, not even as a root.
TEST_F(KeyRotationTest, ReleaseKeyLaunchersMoveToAnOfflineRoot) {
    Configure("ReleaseKey=" + NewKey("release.pem"));
    NewKey("root.pem", "--new-root-key");
    NewKey("k2.pem");
    WriteDefaultGame();
    ASSERT_EQ(PublishWith("release.pem").exitCode, 0);
    ASSERT_EQ(Update().exitCode, 0);

    const ToolResult moved = Rotate("--rotate-root", "release.pem", "root.pem");
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    const ToolResult stillSigned = Update();
    EXPECT_EQ(stillSigned.exitCode, 0) << "the old key signs releases until it is replaced\n"
                                       << stillSigned.err;
    ASSERT_EQ(Rotate("--rotate-key", "root.pem", "k2.pem").exitCode, 0);
    EXPECT_EQ(Update().exitCode, 0);
    ExpectInstalledAsGame();

    // Whoever holds the old key makes statements of their own with it: refused.
    fs::remove(SitePath("varnoq-keys.txt"));
    fs::remove_all(SitePath("varnoq-keys"));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Rotate("--rotate-key", "release.pem", "release.pem").exitCode, 0);
    const ToolResult own = Update();
    EXPECT_EQ(own.exitCode, 1);
    EXPECT_NE(own.err.find("the key statement (version 3) is refused: it is not signed by the "
                           "root key this launcher trusts"),
              std::string::npos)
        << own.err;
}

// A thief with the release key served release 1000 from a hijacked host, and every
// launcher that took it refuses the operator's releases. Replacing the key lowers their
// floor to the operator's live release, and they take the operator's next one.
TEST_F(KeyRotationTest, ReplacingAStolenKeyUndoesItsFastForward) {
    const std::string root = NewKey("root.pem", "--new-root-key");
    NewKey("stolen.pem");
    NewKey("k2.pem");
    Configure("ReleaseRootKey=" + root);
    WriteDefaultGame();
    ASSERT_EQ(PublishWith("stolen.pem").exitCode, 0);
    ASSERT_EQ(Rotate("--rotate-key", "root.pem", "stolen.pem").exitCode, 0);
    ASSERT_EQ(Update().exitCode, 0);

    const std::string operatorSite = m_root / "operator-site";
    fs::copy(SiteDir(), operatorSite, fs::copy_options::recursive);
    ASSERT_EQ(PublishWith("stolen.pem", {"--release", "1000"}).exitCode, 0);
    ASSERT_EQ(Update().exitCode, 0);
    EXPECT_EQ(Record(InstallDir(), "varnoq-release.txt"), "release:1000\n");

    fs::remove_all(SiteDir());
    fs::copy(operatorSite, SiteDir(), fs::copy_options::recursive);
    const ToolResult locked = Update();
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_NE(locked.err.find("offers release 1, older than release 1000"), std::string::npos)
        << locked.err;

    const ToolResult rotated = Rotate("--rotate-key", "root.pem", "k2.pem");
    ASSERT_EQ(rotated.exitCode, 0) << rotated.err;
    EXPECT_NE(rotated.out.find("launchers return their release floor to 1"), std::string::npos)
        << rotated.out;
    const ToolResult recovered = Update();
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_EQ(Record(InstallDir(), "varnoq-release.txt"), "release:2\n");
    ExpectInstalledAsGame();

    // The thief's release served again is refused: its key is no longer named.
    ASSERT_EQ(PublishWith("stolen.pem", {"--release", "2000", "--allow-new-key"}).exitCode, 0);
    const ToolResult again = Update();
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("does not verify with the release key named by key statement 2"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(Record(InstallDir(), "varnoq-release.txt"), "release:2\n");
}

// A statement near its expiry is named at every publish, and renewed with the release
// key it names: a new version, nothing published again.
TEST_F(KeyRotationTest, StatementNearItsExpiryIsRenewedWithTheSameKey) {
    Configure("ReleaseRootKey=" + NewKey("root.pem", "--new-root-key"));
    NewKey("release.pem");
    WriteDefaultGame();
    ASSERT_EQ(PublishWith("release.pem").exitCode, 0);
    const ToolResult shortLived =
        RunTool("varnoq-publish", {SiteDir(), "--rotate-key", m_root / "root.pem",
                                   m_root / "release.pem", "--keys-valid-days", "3"});
    ASSERT_EQ(shortLived.exitCode, 0) << shortLived.err;
    EXPECT_NE(shortLived.out.find("valid for 3 days"), std::string::npos) << shortLived.out;
    ASSERT_EQ(Update().exitCode, 0);
    WriteGameFile("readme.txt", "read me, release two\n");
    const ToolResult published = PublishWith("release.pem");
    ASSERT_EQ(published.exitCode, 0) << published.err;
    EXPECT_NE(published.err.find("the site's key statement (version 1) expires in 3 days"),
              std::string::npos)
        << published.err;

    // A launcher whose clock is 4 days on: the statement has run out, the release not.
    const std::map<std::string, std::string> fourDaysOn{
        {"VARNOQ_CLOCK_SHIFT_SECONDS", std::to_string(4 * 86400)}};
    const ToolResult frozen = UpdateAs("later", fourDaysOn);
    EXPECT_EQ(frozen.exitCode, 1);
    EXPECT_NE(frozen.err.find("the key statement (version 1) expired on "), std::string::npos)
        << frozen.err;
    EXPECT_FALSE(fs::exists(InstallDirOf("later") + "/stepora.exe"));

    const ToolResult renewed = Rotate("--rotate-key", "root.pem", "release.pem");
    ASSERT_EQ(renewed.exitCode, 0) << renewed.err;
    EXPECT_EQ(renewed.out.find("published release"), std::string::npos) << renewed.out;
    EXPECT_EQ(PublishWith("release.pem", {"--release", "3"}).err.find("expires in"),
              std::string::npos);
    EXPECT_EQ(UpdateAs("later", fourDaysOn).exitCode, 0);
    EXPECT_EQ(Update().exitCode, 0);
    EXPECT_NE(Record(InstallDir(), "varnoq-keys-accepted.txt").find("version:2\n"),
              std::string::npos);
    ExpectInstalledAsGame();
}

TEST_F(KeyRotationTest, RotationOptionsAreCheckedBeforeAnythingIsWritten) {
    NewKey("root.pem", "--new-root-key");
    const std::vector<std::vector<std::string>> refused = {
        {SiteDir(), "--rotate-key", m_root / "root.pem"},
        {SiteDir(), "--rotate-key", m_root / "root.pem", m_root / "root.pem", "--rotate-root",
         m_root / "root.pem", m_root / "root.pem"},
        {SiteDir(), "--keys-valid-days", "10"},
        {SiteDir(), "--rotate-root", m_root / "root.pem", m_root / "root.pem", "--sign",
         m_root / "root.pem"},
        {"--new-root-key", m_root / "again.pem", "--new-key", m_root / "other.pem"},
        {SiteDir(), "--rotate-key", m_root / "root.pem", m_root / "missing.pem"},
        {SiteDir(), "--rotate-root", m_root / "root.pem", m_root / "root.pem"},
    };
    fs::create_directories(SiteDir());
    for (const std::vector<std::string>& args : refused) {
        const ToolResult run = RunTool("varnoq-publish", args);
        EXPECT_EQ(run.exitCode, 2) << args[1] << run.err;
        EXPECT_FALSE(fs::exists(SitePath("varnoq-keys.txt")));
    }
    // A root key file is never replaced.
    const ToolResult again = RunTool("varnoq-publish", {"--new-root-key", m_root / "root.pem"});
    EXPECT_EQ(again.exitCode, 2) << again.err;
}

} // namespace
} // namespace tooltest
