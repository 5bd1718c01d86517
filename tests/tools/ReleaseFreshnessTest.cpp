// What a signed release must be besides authentic, as whole runs of varnoq-publish and
// varnoq-update against a host on 127.0.0.1: fresh (its expiry not passed by the
// launcher's clock; renewed by --refresh without a new release), numbered below 2^53,
// and not below the launcher's MinimumRelease. The launcher's clock is moved with
// VARNOQ_CLOCK_SHIFT_SECONDS, the host's with its Date header.
#include "ManifestSigning.h"
#include "PublishFixture.h"

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

constexpr long long kDay = 86400;
constexpr const char* kExpired = "the resource host's release is older than its expiry; the "
                                 "operator's host may be stale or hijacked";

// Every file below folder with its content.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] =
                testsupport::ReadHostFile(entry.path().string());
    return files;
}

// The manifest text with the line "key:..." set to "key:value" (added at the end when
// missing), or left out when value is empty.
std::string WithManifestLine(const std::string& text, const std::string& key,
                             const std::string& value) {
    std::string out;
    bool replaced = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.rfind(key + ":", 0) == 0) {
            if (!value.empty())
                out += key + ":" + value + "\n";
            replaced = true;
        } else {
            out += line;
        }
        start = end;
    }
    if (!replaced && !value.empty())
        out += key + ":" + value + "\n";
    return out;
}

// An HTTP date as a host sends it.
std::string HttpDate(long long secondsSince1970) {
    const std::time_t at = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

long long Now() {
    return static_cast<long long>(std::time(nullptr));
}

class ReleaseFreshnessTest : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        m_publicKey = UseNewReleaseKey(KeyFile());
        WriteDefaultGame();
    }

    std::string KeyFile() const { return m_root / "release.pem"; }

    ToolResult PublishSigned(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--sign", KeyFile()};
        args.insert(args.end(), extra.begin(), extra.end());
        return Publish(args);
    }

    ToolResult Refresh(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{SiteDir(), "--refresh", KeyFile()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool("varnoq-publish", args);
    }

    // varnoq-update with the launcher's clock moved by shift seconds; the log it wrote
    // in log.
    ToolResult UpdateWithClock(long long shift, std::string* log = nullptr) {
        fs::remove_all(m_root / "tmp");
        fs::create_directories(m_root / "tmp");
        std::map<std::string, std::string> env = MachineEnvironment();
        env["VARNOQ_CLOCK_SHIFT_SECONDS"] = std::to_string(shift);
        ToolResult run =
            RunTool("varnoq-update", {"--config", m_root / "launcher/config_plok.ini"}, env);
        if (log) {
            log->clear();
            for (const auto& entry : fs::directory_iterator(m_root / "tmp"))
                if (entry.path().filename().string().starts_with("tovr_log_"))
                    *log += testsupport::ReadHostFile(entry.path().string());
        }
        return run;
    }

    void AppendConfig(const std::string& lines) {
        const std::string config = m_root / "launcher/config_plok.ini";
        testsupport::WriteHostFile(config, testsupport::ReadHostFile(config) + lines);
    }

    // The live manifest replaced by text, signed with the release key (both copies of
    // the signature, so neither verifies the old text).
    void ServeSignedManifest(const std::string& text) {
        testsupport::WriteHostFile(SitePath("version.txt"), text);
        const std::string signature = SignWith(KeyFile(), text);
        ASSERT_FALSE(signature.empty());
        testsupport::WriteHostFile(SitePath("version.txt.sig"), signature);
        testsupport::WriteHostFile(ReleasePath("version.txt.sig"), signature);
    }

    // The host's answers for the manifest and its signature carry this Date.
    void ServeDate(long long secondsSince1970) {
        testsupport::HttpRoute dated;
        dated.headers = {{"Date", HttpDate(secondsSince1970)}};
        for (const char* path : {"/version.txt", "/version.txt.sig"})
            m_server.SetRoute(path, dated);
    }

    long long Expires() {
        const auto manifest = Manifest();
        const auto it = manifest.find("expires");
        return it == manifest.end() ? 0 : std::stoll(it->second);
    }

    std::string m_publicKey;
};

TEST_F(ReleaseFreshnessTest, SignedPublishWritesItsExpiry) {
    const long long before = Now();
    ASSERT_EQ(PublishSigned().exitCode, 0);
    EXPECT_GE(Expires(), before + 7 * kDay);
    EXPECT_LE(Expires(), Now() + 7 * kDay);
    // The release's own copy carries it too: it is part of what was signed.
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("version.txt")),
              testsupport::ReadHostFile(SitePath("version.txt")));

    WriteGameFile("readme.txt", "read me, release two\n");
    const ToolResult longer = PublishSigned({"--expiry-days", "30"});
    ASSERT_EQ(longer.exitCode, 0) << longer.err;
    EXPECT_GE(Expires(), before + 30 * kDay);
    EXPECT_NE(longer.out.find("expires: "), std::string::npos) << longer.out;
    EXPECT_NE(longer.out.find(" UTC (in "), std::string::npos) << longer.out;

    // Republishing the same game is still "nothing changed", whatever the clock says.
    const ToolResult same = PublishSigned();
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_NE(same.out.find("nothing changed"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("expires: "), std::string::npos) << same.out;
    EXPECT_EQ(LiveRelease(), 2);
}

TEST_F(ReleaseFreshnessTest, ExpiryOptionsAreRefusedWhereTheyMeanNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {PublishArgs({"--expiry-days", "7"}), "--expiry-days is for signed releases"},
        {PublishArgs({"--sign", KeyFile(), "--expiry-days", "0"}), "from 1 to 3660"},
        {PublishArgs({"--sign", KeyFile(), "--expiry-days", "3661"}), "from 1 to 3660"},
        {PublishArgs({"--sign", KeyFile(), "--expiry-days", "7d"}), "from 1 to 3660"},
        {{SiteDir(), "--refresh", KeyFile(), "--release", "3"}, "works on SITE_DIR alone"},
        {{GameDir(), SiteDir(), "--refresh", KeyFile()}, "works on SITE_DIR alone"},
        {{SiteDir(), "--refresh", KeyFile(), "--sign", KeyFile()}, "works on SITE_DIR alone"},
        {{"--new-key", m_root / "x.pem", "--refresh", KeyFile()}, "is used alone"},
    };
    for (const Case& c : cases) {
        const ToolResult run = RunTool("varnoq-publish", c.args);
        EXPECT_EQ(run.exitCode, 2) << c.reason;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(SitePath("version.txt")));
}

// An expired release is refused like any release that fails its checks: the run fails,
// nothing of it is installed, the previous installation and its release record stay.
TEST_F(ReleaseFreshnessTest, ExpiredReleaseIsRefusedAndChangesNothing) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    // A fresh installation whose clock is past the expiry installs nothing.
    const ToolResult fresh = UpdateWithClock(8 * kDay);
    EXPECT_EQ(fresh.exitCode, 1) << fresh.err;
    EXPECT_NE(fresh.err.find(kExpired), std::string::npos) << fresh.err;
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));
    EXPECT_FALSE(fs::exists(InstallDir() + "/varnoq-release.txt"));

    ASSERT_EQ(UpdateWithClock(0).exitCode, 0);
    const auto installed = FilesBelow(InstallDir());
    WriteGameFile("readme.txt", "read me, release two\n");
    ASSERT_EQ(PublishSigned().exitCode, 0);
    m_server.ClearRequests();
    // Just past it (the expiry is the first second refused).
    const ToolResult stale = UpdateWithClock(Expires() - Now() + 1);
    EXPECT_EQ(stale.exitCode, 1) << stale.err;
    EXPECT_NE(stale.err.find(kExpired), std::string::npos) << stale.err;
    EXPECT_NE(stale.err.find("(release 2 expired at "), std::string::npos) << stale.err;
    EXPECT_EQ(FilesBelow(InstallDir()), installed);
    EXPECT_EQ(RequestedPathSet(), (std::set<std::string>{"/version.txt", "/version.txt.sig"}));

    // A day before it, the same release installs.
    const ToolResult inTime = UpdateWithClock(6 * kDay);
    EXPECT_EQ(inTime.exitCode, 0) << inTime.err;
    ExpectInstalledAsGame();
}

// --refresh renews the expiry and changes nothing else in the site: a launcher that
// refused the expired release takes it, and one that has it installed fetches nothing.
TEST_F(ReleaseFreshnessTest, RefreshRenewsTheExpiryAndNothingElse) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    ASSERT_EQ(UpdateWithClock(0).exitCode, 0);
    EXPECT_EQ(UpdateWithClock(8 * kDay).exitCode, 1);
    const auto site = FilesBelow(SiteDir());
    const std::string manifest = site.at("version.txt");
    const long long before = Expires();

    const ToolResult dry = Refresh({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find("would renew release 1"), std::string::npos) << dry.out;
    EXPECT_EQ(FilesBelow(SiteDir()), site);

    const ToolResult refresh = Refresh({"--expiry-days", "30"});
    ASSERT_EQ(refresh.exitCode, 0) << refresh.err;
    EXPECT_NE(refresh.out.find("renewed release 1"), std::string::npos) << refresh.out;
    EXPECT_GE(Expires(), before + 23 * kDay);
    auto after = FilesBelow(SiteDir());
    EXPECT_EQ(after.at("version.txt"),
              WithManifestLine(manifest, "expires", std::to_string(Expires())));
    EXPECT_NE(after.at("version.txt.sig"), site.at("version.txt.sig"));
    // Everything else to the byte, the release's own manifest and signature included.
    auto unchanged = site;
    for (const char* changed : {"version.txt", "version.txt.sig"}) {
        after.erase(changed);
        unchanged.erase(changed);
    }
    EXPECT_EQ(after, unchanged);

    m_server.ClearRequests();
    const ToolResult renewed = UpdateWithClock(8 * kDay);
    EXPECT_EQ(renewed.exitCode, 0) << renewed.err;
    EXPECT_NE(renewed.err.find("verified against signed release 1"), std::string::npos)
        << renewed.err;
    for (const std::string& path : RequestedPaths())
        EXPECT_TRUE(path == "/version.txt" || path == "/version.txt.sig" ||
                    path.find("launch") != std::string::npos)
            << "nothing of the game fetched again: " << path;

    // A publish and a refresh after it keep working on the refreshed site: same key.
    WriteGameFile("readme.txt", "read me, release two\n");
    const ToolResult next = PublishSigned();
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(Refresh().exitCode, 0);
    EXPECT_EQ(UpdateWithClock(3 * kDay).exitCode, 0);
    ExpectInstalledAsGame();
}

// A refresh stopped between its two renames: launchers take the release the site still
// names where its signature is at hand, and the next refresh mends the site either way.
TEST_F(ReleaseFreshnessTest, RefreshStoppedBetweenItsRenamesIsMendedByTheNext) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
        // Periods of their own (7 days for the publish, 9 for the stopped refreshes, 8 for
        // the next), or within a second they would sign the same bytes.
        RunningTool refresh("varnoq-publish",
                            {SiteDir(), "--refresh", KeyFile(), "--expiry-days", "9"},
                            {{"VARNOQ_PUBLISH_STOP_AFTER", "signature"}});
        ASSERT_TRUE(refresh.WaitStopped()) << refresh.Wait().err;
        refresh.Kill();
        EXPECT_EQ(testsupport::ReadHostFile(SitePath("version.txt")), manifest);
        const ToolResult between = UpdateWithClock(0);
        if (round == 1) {
            // The manifest is still the release's own: its own signature verifies it.
            EXPECT_EQ(between.exitCode, 0) << between.err;
        } else {
            // A renewed manifest whose signature was replaced: refused, nothing changed.
            EXPECT_EQ(between.exitCode, 1);
            EXPECT_NE(between.err.find("signature does not verify"), std::string::npos)
                << between.err;
        }
        const ToolResult next = Refresh({"--expiry-days", "8"});
        EXPECT_EQ(next.exitCode, 0) << next.err;
        const ToolResult after = UpdateWithClock(0);
        EXPECT_EQ(after.exitCode, 0) << after.err;
    }
    ExpectInstalledAsGame();
}

TEST_F(ReleaseFreshnessTest, RefreshIsRefusedForASiteItCannotRenew) {
    // No site, then an unsigned one, then one signed with another key.
    EXPECT_EQ(Refresh().exitCode, 2);
    ASSERT_EQ(Publish().exitCode, 0);
    const ToolResult unsigned_ = Refresh();
    EXPECT_EQ(unsigned_.exitCode, 2);
    EXPECT_NE(unsigned_.err.find("is not signed"), std::string::npos) << unsigned_.err;

    ASSERT_EQ(PublishSigned({"--allow-unsigned"}).exitCode, 0);
    const auto site = FilesBelow(SiteDir());
    ASSERT_EQ(RunTool("varnoq-publish", {"--new-key", m_root / "other.pem"}).exitCode, 0);
    const ToolResult other =
        RunTool("varnoq-publish", {SiteDir(), "--refresh", m_root / "other.pem"});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("is not signed with the key in"), std::string::npos) << other.err;
    const ToolResult inside =
        RunTool("varnoq-publish", {SiteDir(), "--refresh", SitePath("k.pem")});
    EXPECT_EQ(inside.exitCode, 2);
    EXPECT_EQ(FilesBelow(SiteDir()), site);
}

// A signed manifest without an expiry (signed before expiries existed) would keep a
// frozen host's release good for ever: refused, saying how the operator renews it;
// --refresh adds the line.
TEST_F(ReleaseFreshnessTest, SignedManifestWithoutExpiryIsRefusedUntilRefreshed) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    ServeSignedManifest(WithManifestLine(manifest, "expires", ""));
    const ToolResult old = UpdateWithClock(0);
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_NE(old.err.find("has no expiry (it was signed by an older varnoq-publish)"),
              std::string::npos)
        << old.err;
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));

    ServeSignedManifest(WithManifestLine(manifest, "expires", "soon"));
    const ToolResult garbled = UpdateWithClock(0);
    EXPECT_EQ(garbled.exitCode, 1);
    EXPECT_NE(garbled.err.find("no valid expires line"), std::string::npos) << garbled.err;

    ServeSignedManifest(WithManifestLine(manifest, "expires", ""));
    ASSERT_EQ(Refresh().exitCode, 0);
    EXPECT_GT(Expires(), Now());
    EXPECT_EQ(UpdateWithClock(0).exitCode, 0);
    ExpectInstalledAsGame();
}

// Expiry goes by the launcher's clock; a host whose Date is an hour or more from it is
// logged, and a refusal for expiry says when this computer's clock is the odd one out.
TEST_F(ReleaseFreshnessTest, ClockMovedForwardAndBack) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    ServeDate(Now());
    std::string log;

    // On time, or a few minutes off: nothing said.
    for (long long shift : {0LL, 10 * 60LL, -10 * 60LL}) {
        EXPECT_EQ(UpdateWithClock(shift, &log).exitCode, 0) << shift;
        EXPECT_EQ(log.find("the resource host's clock"), std::string::npos) << log;
    }

    // Forward past the expiry: refused, and the host's clock says why.
    const ToolResult ahead = UpdateWithClock(8 * kDay, &log);
    EXPECT_EQ(ahead.exitCode, 1);
    EXPECT_NE(ahead.err.find(kExpired), std::string::npos) << ahead.err;
    EXPECT_NE(ahead.err.find("this computer's clock is 8 days ahead of the resource host's"),
              std::string::npos)
        << ahead.err;
    EXPECT_NE(log.find("the resource host's clock (its Date: "), std::string::npos) << log;
    EXPECT_NE(log.find(") is 8 days behind this computer's ("), std::string::npos) << log;

    // Back a month: the release is not expired by this clock and installs; the host's
    // Date far ahead is logged.
    const ToolResult behind = UpdateWithClock(-30 * kDay - 3600, &log);
    EXPECT_EQ(behind.exitCode, 0) << behind.err;
    EXPECT_NE(log.find(") is 30 days ahead of this computer's ("), std::string::npos) << log;

    // A host that replays an old answer, Date and all, of a release that has expired:
    // refused, and the old Date is logged.
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    ServeSignedManifest(WithManifestLine(manifest, "expires", std::to_string(Now() - 2 * kDay)));
    ServeDate(Now() - 9 * kDay);
    const ToolResult replayed = UpdateWithClock(0, &log);
    EXPECT_EQ(replayed.exitCode, 1);
    EXPECT_NE(replayed.err.find(kExpired), std::string::npos) << replayed.err;
    EXPECT_NE(log.find(") is 9 days behind this computer's ("), std::string::npos) << log;
}

// A release number of 2^53 or more would lock the installation out of every later
// release: refused before it is recorded, signed or not by the operator's key.
TEST_F(ReleaseFreshnessTest, ReleaseNumberOf2To53OrMoreIsRefused) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    ASSERT_EQ(UpdateWithClock(0).exitCode, 0);
    const auto installed = FilesBelow(InstallDir());
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    for (const char* number : {"9007199254740992", "9223372036854775807"}) {
        ServeSignedManifest(WithManifestLine(manifest, "release", number));
        const ToolResult run = UpdateWithClock(0);
        EXPECT_EQ(run.exitCode, 1) << number;
        EXPECT_NE(run.err.find("not authentic: it offers release " + std::string(number) +
                               ", 2^53 or more"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(FilesBelow(InstallDir()), installed) << number;
    }

    // The last number below it is a release like any other.
    ServeSignedManifest(WithManifestLine(manifest, "release", "9007199254740991"));
    const ToolResult below = UpdateWithClock(0);
    EXPECT_EQ(below.exitCode, 0) << below.err;
    EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/varnoq-release.txt"),
              "release:9007199254740991\n");

    // The publisher never writes one.
    for (const char* number : {"9007199254740992", "2147483648"}) {
        const ToolResult publish = PublishSigned({"--release", number});
        EXPECT_EQ(publish.exitCode, 2) << number;
    }
}

// MinimumRelease holds for a fresh installation too, which has no release record.
TEST_F(ReleaseFreshnessTest, MinimumReleaseIsTheFloorOfAFreshInstall) {
    ASSERT_EQ(PublishSigned().exitCode, 0);
    AppendConfig("MinimumRelease=3\n");
    const ToolResult old = UpdateWithClock(0);
    EXPECT_EQ(old.exitCode, 1);
    EXPECT_NE(old.err.find("it offers release 1, below release 3, the oldest this launcher "
                           "accepts (MinimumRelease)"),
              std::string::npos)
        << old.err;
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));
    EXPECT_FALSE(fs::exists(InstallDir() + "/varnoq-release.txt"));

    WriteGameFile("readme.txt", "read me, release three\n");
    ASSERT_EQ(PublishSigned({"--release", "3"}).exitCode, 0);
    const ToolResult current = UpdateWithClock(0);
    EXPECT_EQ(current.exitCode, 0) << current.err;
    ExpectInstalledAsGame();

    // A value that is not a release number refuses every release, as a key that is no
    // key does.
    for (const char* value : {"three", "-1", "9007199254740992"}) {
        AppendConfig(std::string("MinimumRelease=") + value + "\n");
        const ToolResult run = UpdateWithClock(0);
        EXPECT_EQ(run.exitCode, 1) << value;
        EXPECT_NE(run.err.find("MinimumRelease is not a release number"), std::string::npos)
            << run.err;
    }
}

} // namespace
} // namespace tooltest
