// The guard rails of varnoq-publish: a release key never published, signing never
// dropped or changed by accident, a release number that never goes back (also into a
// new site folder), and a dry run that says what would change and writes nothing.
#include "PublishFixture.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

// Adds what the refusal tests need: keys made without touching the launcher's configuration, and a
// picture of the whole site to compare before and after a run.
class PublishGuardTest : public PublishFixture {
protected:
    // Unlike UseNewReleaseKey, this leaves config_plok.ini alone, so the launcher does not learn
    // of the key. That suits tests that look at the publishing side.
    std::string NewKey(const std::string& file) {
        const ToolResult made = RunTool("varnoq-publish", {"--new-key", file});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    }

    // Path -> content of everything in the site.
    std::map<std::string, std::string> SiteSnapshot() const {
        std::map<std::string, std::string> tree;
        // With the error code, a site folder that does not exist yields an empty map instead of an
        // exception. Directories are recorded as "/", so even a newly made empty folder makes two
        // snapshots differ.
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(SiteDir(), ec))
            tree[fs::relative(entry.path(), SiteDir()).string()] =
                entry.is_regular_file() ? testsupport::ReadHostFile(entry.path().string()) : "/";
        return tree;
    }
};

// Each refusal: exit code 2, its message, and the site exactly as it was.
TEST_F(PublishGuardTest, EachGuardRailRefusesWithItsMessage) {
    // An empty allowed list means the case ends with the refusal: the two key-placement cases have
    // no option that lets them through.
    struct Case {
        const char* name;
        std::function<void()> before;     // the site's earlier publish, and more
        std::vector<std::string> publish; // this publish's extra arguments
        const char* message;
        std::vector<std::string> allowed; // the same publish as the operator allows it
    };
    const std::string key = m_root / "release.pem", otherKey = m_root / "other.pem";
    NewKey(key);
    NewKey(otherKey);
    // The lambdas hold key by reference and run later, in the loop below, so key must outlive the
    // table. An ASSERT inside one leaves just that lambda; the failure is recorded and the case
    // goes on.
    const std::vector<Case> cases{
        {"key inside the game folder",
         [&] { fs::copy_file(key, GameDir() + "/release.pem"); },
         {"--sign", GameDir() + "/release.pem"},
         "lies inside the game folder",
         {}},
        {"key inside the site",
         [&] {
             ASSERT_EQ(Publish().exitCode, 0);
             fs::create_directories(SitePath("keys"));
             fs::copy_file(key, SitePath("keys/release.pem"));
         },
         {"--sign", SitePath("keys/release.pem")},
         "lies inside the site",
         {}},
        {"unsigned over a signed site",
         [&] {
             ASSERT_EQ(Publish({"--sign", key}).exitCode, 0);
         },
         {},
         "is signed, and this publish is not",
         {"--allow-unsigned"}},
        {"signed with another key than the site's",
         [&] {
             ASSERT_EQ(Publish({"--sign", key}).exitCode, 0);
         },
         {"--sign", otherKey},
         "is signed with another key than",
         {"--sign", otherKey, "--allow-new-key"}},
        {"release number going back",
         [&] {
             ASSERT_EQ(Publish({"--release", "12"}).exitCode, 0);
         },
         {"--release", "7"},
         "--release 7 would go back: the site is at release 12 already",
         {"--release", "13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are cleared so that no release or key file carries over between cases. The
        // game is written before c.before() runs, because that step copies a key into the game
        // folder or publishes the game.
        fs::remove_all(SiteDir());
        fs::remove_all(GameDir());
        WriteDefaultGame();
        c.before();
        // Changing a file after the earlier publish gives this one something new to release, so a
        // refusal cannot be mistaken for a run with nothing to do. The snapshot comes after the
        // preparation; in the first case no site exists yet, so it is empty and the refused run
        // must not create one.
        WriteGameFile("readme.txt", std::string("changed for ") + c.name);
        const auto site = SiteSnapshot();
        const ToolResult refused = Publish(c.publish);
        EXPECT_EQ(refused.exitCode, 2) << refused.err;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(SiteSnapshot(), site);
        if (c.allowed.empty())
            continue;
        // Runs over the site the refusal left untouched: after release 12, 7 was turned down and
        // 13 must go through.
        const ToolResult publish = Publish(c.allowed);
        EXPECT_EQ(publish.exitCode, 0) << publish.err;
    }
}

TEST_F(PublishGuardTest, KeyReadableByOthersIsTakenWithAWarning) {
    const std::string key = m_root / "release.pem";
    NewKey(key);
    // Mode 0644 lets group and others read the key. The publish must still succeed, with the
    // warning on the error stream and the exact chmod command in it.
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    WriteDefaultGame();
    const ToolResult publish = Publish({"--sign", key});
    EXPECT_EQ(publish.exitCode, 0) << publish.err;
    EXPECT_NE(publish.err.find("is readable by other users"), std::string::npos) << publish.err;
    EXPECT_NE(publish.err.find("chmod 600 " + key), std::string::npos) << publish.err;
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    // A changed file makes the second run a real publish, so the missing warning is due to the
    // 0600 mode and not to a run that had no release to make.
    WriteGameFile("readme.txt", "changed\n");
    const ToolResult quiet = Publish({"--sign", key});
    EXPECT_EQ(quiet.err.find("readable"), std::string::npos) << quiet.err;
}

// A server move: the new site folder continues the release number, and a launcher that
// accepted the old site's releases accepts the new site's.
TEST_F(PublishGuardTest, ReleaseNumberCarriesIntoANewSiteFolder) {
    const std::string key = m_root / "release.pem";
    // The launcher needs the public half in its configuration here, so this is UseNewReleaseKey
    // and not NewKey.
    UseNewReleaseKey(key);
    WriteDefaultGame();
    ASSERT_EQ(Publish({"--sign", key, "--release", "12"}).exitCode, 0);
    // This player's machine folder stays in place for the whole test, so the later runs meet an
    // installation that has already accepted release 12.
    ASSERT_EQ(UpdateAs("player").exitCode, 0);

    // Without --release a new site starts at 1, says how to carry the number on, and
    // launchers refuse it.
    fs::rename(SiteDir(), m_root / "old-site");
    ToolResult fresh = Publish({"--sign", key});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_NE(fresh.err.find("a new site starts at release 1"), std::string::npos) << fresh.err;
    EXPECT_NE(fresh.err.find("--release N"), std::string::npos) << fresh.err;
    ToolResult refused = UpdateAs("player");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("offers release 1, older than release 12"), std::string::npos)
        << refused.err;

    // Release 13 has to be the first in an empty folder to stand for a move; left in place, the
    // site would merely go from 1 to 13. The edited readme gives the update a difference to
    // install.
    fs::remove_all(SiteDir());
    WriteGameFile("readme.txt", "after the move\n");
    ToolResult moved = Publish({"--sign", key, "--release", "13"});
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(moved.err.find("a new site starts"), std::string::npos) << moved.err;
    EXPECT_EQ(LiveRelease(), 13);
    // The same player that refused 1 as older than 12 now accepts 13, and must end up with the
    // game as it is after the edit.
    ToolResult update = UpdateAs("player");
    EXPECT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalled("player", GameSnapshot());
}

// --dry-run says what would change and writes nothing; the publish itself then says the
// same and does it.
TEST_F(PublishGuardTest, DryRunSaysWhatWouldChangeAndWritesNothing) {
    WriteDefaultGame();
    const ToolResult first = Publish();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("published release 1 into"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("6 added, 0 changed, 0 removed, 0 unchanged"), std::string::npos)
        << first.out;

    // One file changed, one added and one removed leaves four of the six untouched. The expected
    // upload of 1008 bytes is the 8 bytes of "changed\n" plus the 1000 of New.dll; the removed
    // file adds nothing.
    WriteGameFile("readme.txt", "changed\n");
    WriteGameFile("stepora_Data/Managed/New.dll", std::string(1000, 'n'));
    RemoveGameFile("stepora_Data/StreamingAssets/two.dat");
    const auto site = SiteSnapshot();
    const ToolResult dry = Publish({"--dry-run"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(SiteSnapshot(), site);
    for (const std::string& line :
         {std::string("would publish release 2 (the site served release 1)"),
          std::string("1 added, 1 changed, 1 removed, 4 unchanged"),
          std::string("added   stepora_Data\\Managed\\New.dll"), std::string("changed readme.txt"),
          std::string("removed stepora_Data\\StreamingAssets\\two.dat"),
          std::string("upload:  1008 bytes of files"), std::string("packed anew (at most about "),
          std::string(" bytes: the game's files uncompressed)"),
          std::string("nothing was written")})
        EXPECT_NE(dry.out.find(line), std::string::npos) << line << "\n" << dry.out;

    // The game has not been touched since the dry run, so the counts must match. The two files
    // copied are the changed and the added one, and the four linked are the unchanged ones.
    const ToolResult real = Publish();
    ASSERT_EQ(real.exitCode, 0) << real.err;
    for (const std::string& line :
         {std::string("published release 2 (the site served release 1)"),
          std::string("1 added, 1 changed, 1 removed, 4 unchanged"),
          std::string("changed readme.txt"), std::string("2 files copied, 4 linked")})
        EXPECT_NE(real.out.find(line), std::string::npos) << line << "\n" << real.out;
    EXPECT_EQ(LiveRelease(), 2);
    // Now compared with release 2, the same game shows no difference, so the dry run names the
    // release being served instead of a next one.
    const ToolResult again = Publish({"--dry-run"});
    EXPECT_NE(again.out.find("nothing changed: the site serves release 2"), std::string::npos)
        << again.out;
}

} // namespace
} // namespace tooltest
