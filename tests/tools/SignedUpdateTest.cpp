// Whole runs of varnoq-update with a release key against a host the test controls: a
// signed release installs and updates; every tampering leaves nothing tampered
// installed, the previous installation as it was, and the run failed (exit code 1).
#include "ManifestSigning.h"
#include "PublishFixture.h"

#include "platform/Sha256.h"
#include "tests/support/ZipBuilder.h"

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

using Snapshot = std::map<std::string, std::string>;

// Every file below folder with its content, except the release record, which a run
// that authenticated a newer manifest writes before it refuses what follows.
Snapshot TakeSnapshot(const std::string& folder) {
    // A folder that does not exist gives an empty snapshot, the same as an empty one. Paths are
    // relative to the folder, so the release record is left out at the top level alone. Empty
    // folders do not show, since just regular files are noted.
    Snapshot files;
    if (!fs::exists(folder))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && relative != "varnoq-release.txt")
            files[relative] = testsupport::ReadHostFile(entry.path().string());
    }
    return files;
}

// Replaces the line of a list or manifest that starts with prefix.
std::string ReplaceLine(const std::string& text, const std::string& prefix,
                        const std::string& line) {
    // rfind with position 0 can match at the very start alone, which makes it a test for "begins
    // with". Elsewhere the prefix must follow a line feed, so the same text in the middle of a
    // line is not taken for the line.
    const size_t at = text.rfind(prefix, 0) == 0 ? 0 : text.find("\n" + prefix);
    // Without such a line the new one is appended, with its own line feed.
    if (at == std::string::npos)
        return text + line + "\n";
    // at points to the line feed before the match, start to the line itself. For "a:1\nb:2\n" and
    // the prefix "b:", at is 3, start 4 and end 7. The old line feed at 7 is kept, so line is
    // passed without one.
    const size_t start = at == 0 ? 0 : at + 1;
    const size_t end = text.find('\n', start);
    return text.substr(0, start) + line + text.substr(end);
}

class SignedUpdateTest : public PublishFixture {
protected:
    void SetUp() override {
        // The base goes first, as the steps below work with its folder and server.
        PublishFixture::SetUp();
        const ToolResult made = RunTool("varnoq-publish", {"--new-key", m_root / "release.pem"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // The tool prints the public key as its first output line; the line feed is cut off, since
        // a key with anything added is refused.
        m_publicKey = made.out.substr(0, made.out.find('\n'));
        WriteConfig("ReleaseKey=" + m_publicKey + "\n");
    }

    // Writes the whole file anew, so a second call replaces the key of the first. An empty extra
    // gives a configuration without any ReleaseKey.
    void WriteConfig(const std::string& extra) {
        testsupport::WriteHostFile(m_root / "launcher/config_plok.ini",
                                   "ResourceHost=" + m_server.Url() +
                                       "\nVersionFileName=version.txt\nPath=tovr\n" + extra);
    }

    // Signs with release.pem, the key the launcher is configured with. Further options follow the
    // signing ones.
    ToolResult PublishSigned(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"--sign", m_root / "release.pem"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Publish(args);
    }

    // Release 1 installed with the key; the request log empty.
    void InstallFirstRelease() {
        // The state from which the update tests start. Taking a snapshot right after it records
        // release 1.
        WriteDefaultGame();
        ToolResult publish = PublishSigned();
        ASSERT_EQ(publish.exitCode, 0) << publish.err;
        ToolResult update = Update();
        ASSERT_EQ(update.exitCode, 0) << update.err;
        ExpectInstalledAsGame();
        m_server.ClearRequests();
    }

    // The manifest and its signature at the site's top, everything else in the live
    // release's folder.
    std::string SiteFile(const std::string& relative) const {
        return relative.rfind("version.txt", 0) == 0 ? SitePath(relative) : ReleasePath(relative);
    }
    std::string Site(const std::string& relative) const {
        return testsupport::ReadHostFile(SiteFile(relative));
    }
    void SetSite(const std::string& relative, const std::string& content) {
        testsupport::WriteHostFile(SiteFile(relative), content);
    }
    // Both copies of the manifest's signature: beside it and in the release's folder.
    void SetSignatures(const std::string& content) {
        SetSite("version.txt.sig", content);
        testsupport::WriteHostFile(ReleasePath("version.txt.sig"), content);
    }

    // Release 1 installed, its site kept aside; then release 2 published and installed.
    // Answers the folder that holds release 1's site.
    std::string InstallSecondReleaseKeepingTheFirstSite() {
        InstallFirstRelease();
        const std::string olderSite = m_root / "site-release-1";
        fs::copy(SiteDir(), olderSite, fs::copy_options::recursive);
        WriteGameFile("readme.txt", "read me, release two\n");
        EXPECT_EQ(PublishSigned().exitCode, 0);
        EXPECT_EQ(Update().exitCode, 0);
        return olderSite;
    }

    void ServeSite(const std::string& folder) {
        fs::remove_all(SiteDir());
        fs::copy(folder, SiteDir(), fs::copy_options::recursive);
    }

    std::string m_publicKey;
};

TEST_F(SignedUpdateTest, SignedReleaseInstallsThenUpdatesPerFile) {
    WriteDefaultGame();
    ASSERT_EQ(PublishSigned().exitCode, 0);
    ToolResult first = Update();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ExpectInstalledAsGame();
    EXPECT_NE(first.err.find("verified against signed release 1"), std::string::npos) << first.err;
    EXPECT_EQ(first.err.find("not authenticated"), std::string::npos);
    EXPECT_TRUE(RequestedPathSet().count(Served("vornet_1.zip")));

    WriteGameFile("readme.txt", "read me, release two\n");
    WriteGameFile("stepora_Data/Managed/Added.dll", "added in release two");
    ASSERT_EQ(PublishSigned().exitCode, 0);
    m_server.ClearRequests();
    ToolResult second = Update();
    ASSERT_EQ(second.exitCode, 0) << second.err;
    ExpectInstalledAsGame();
    EXPECT_NE(second.err.find("verified against signed release 2"), std::string::npos)
        << second.err;
    EXPECT_EQ(RequestedPathSet(),
              (std::set<std::string>{"/version.txt", "/version.txt.sig", Served("launchmd5.txt"),
                                     Served("launchsha256.txt"), Served("readme.txt"),
                                     Served("stepora_Data/Managed/Added.dll")}));
    for (const auto& entry : fs::recursive_directory_iterator(InstallDir()))
        EXPECT_EQ(entry.path().string().find(".varnoq-part"), std::string::npos) << entry.path();
    EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/varnoq-release.txt"), "release:2\n");

    // Nothing changed: still every file checked, against the signed list.
    m_server.ClearRequests();
    ToolResult third = Update();
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_FALSE(RequestedPathSet().count(Served("readme.txt")));
}

// Release 2 published over an installed release 1, then the site tampered with: the run
// fails, nothing of the tampering is installed, release 1 stays as it was.
TEST_F(SignedUpdateTest, TamperedReleaseInstallsNothingAndKeepsThePreviousInstall) {
    struct Case {
        const char* name;
        std::function<void()> tamper;
        const char* reason; // part of the failure varnoq-update prints
    };
    const std::string evil = "#!/bin/sh\necho evil\n";
    const std::vector<Case> cases = {
        {"changed file with its MD5 line changed to match",
         [&] {
             SetSite("readme.txt", evil);
             SetSite("launchmd5.txt", ReplaceLine(Site("launchmd5.txt"), "readme.txt:",
                                                  "readme.txt:" + testsupport::Md5Hex(evil)));
         },
         "list of game files does not match"},
        {"changed file alone", [&] { SetSite("readme.txt", evil); },
         "does not match the signed release and was not installed: readme.txt"},
        {"changed SHA-256 list",
         [&] {
             SetSite("launchsha256.txt",
                     Site("launchsha256.txt") + "extra.exe:" + std::string(64, 'a') + ":5\n");
         },
         "SHA-256 list does not match"},
        {"changed manifest",
         [&] {
             SetSite("version.txt", ReplaceLine(Site("version.txt"), "mainmini:", "mainmini:7"));
         },
         "signature does not verify"},
        {"mirror added to the manifest",
         [&] {
             SetSite("version.txt",
                     ReplaceLine(Site("version.txt"), "cdnmirrors:", "cdnmirrors:http://evil/"));
         },
         "signature does not verify"},
        {"missing signature",
         [&] {
             fs::remove(SitePath("version.txt.sig"));
             fs::remove(ReleasePath("version.txt.sig"));
         },
         "signature could not be fetched"},
        {"garbage signature", [&] { SetSignatures("garbage, not base64\n"); },
         "is not a signature"},
        {"signature of another key",
         [&] {
             ASSERT_EQ(RunTool("varnoq-publish", {"--new-key", m_root / "other.pem"}).exitCode, 0);
             SetSignatures(SignWith(m_root / "other.pem", Site("version.txt")));
         },
         "signature does not verify"},
        {"endless body for a signed file",
         [&] {
             testsupport::HttpRoute endless;
             endless.chunked = true;
             endless.generatedSize = uint64_t(1) << 40;
             m_server.SetRoute(Served("readme.txt", 2), endless);
         },
         "was not installed: readme.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player machine and site for each case. Drive D: must stay: without a
        // fixed drive the install would go beside the program.
        for (const char* dir : {"site", "d", "registry", "game"}) {
            fs::remove_all(m_root / dir);
            fs::create_directories(m_root / dir);
        }
        m_server.ClearRoute(Served("readme.txt", 2));
        InstallFirstRelease();
        const Snapshot before = TakeSnapshot(InstallDir());
        WriteGameFile("readme.txt", "read me, release two\n");
        ASSERT_EQ(PublishSigned().exitCode, 0);
        c.tamper();
        m_server.ClearRequests();

        const ToolResult update = Update();
        EXPECT_EQ(update.exitCode, 1) << update.err;
        EXPECT_NE(update.err.find(c.reason), std::string::npos) << update.err;
        EXPECT_EQ(TakeSnapshot(InstallDir()), before);
        const std::set<std::string> asked = RequestedPathSet();
        EXPECT_FALSE(asked.count("/vornet_1.zip")) << "no reinstall after a refusal";
    }
    m_server.ClearRoute(Served("readme.txt", 2));
}

// A network's login page answers for the signature, a list or a single file of a signed
// release: nothing is installed, and the player is told it was a web page.
TEST_F(SignedUpdateTest, WebPageForAnyFileOfTheReleaseIsSaidSo) {
    InstallFirstRelease();
    WriteGameFile("readme.txt", "read me, release two\n");
    ASSERT_EQ(PublishSigned().exitCode, 0);
    // The signature beside the manifest and the release's own copy, which a launcher asks
    // for when the first does not verify.
    const std::vector<std::vector<std::string>> answers = {
        {"/version.txt.sig", Served("version.txt.sig")},
        {Served("launchmd5.txt")},
        {Served("launchsha256.txt")},
        {Served("readme.txt")}};
    for (const std::vector<std::string>& paths : answers) {
        SCOPED_TRACE(paths.front());
        for (const std::string& path : paths)
            AnswerWithLoginPage(path);
        const ToolResult run = Update();
        for (const std::string& path : paths)
            m_server.ClearRoute(path);
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("the update failed: the resource host answered with a web page "
                               "(a login page of the network?)"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/readme.txt"), "read me\n");
    }
    EXPECT_EQ(Update().exitCode, 0);
    ExpectInstalledAsGame();
}

// A full drive is no sign of tampering: a signed release that does not fit says so.
TEST_F(SignedUpdateTest, FullDriveIsToldAsAFullDrive) {
    InstallFirstRelease();
    WriteGameFile("stepora_Data/Managed/Engine.dll", IncompressibleContent(3 << 20, 2));
    ASSERT_EQ(PublishSigned().exitCode, 0);
    const ToolResult run = UpdateWithSmallFileSystem(m_root / "d", 1024, m_root / "after");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("the update failed: drive D: is full: at least "), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("does not match"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::ReadHostFile(m_root / "after/tovr/stepora_Data/Managed/Engine.dll"),
              IncompressibleContent(70000));
}

// A first installation from a package that is not the signed one installs nothing.
TEST_F(SignedUpdateTest, PackageOtherThanSignedIsNeverUnpacked) {
    WriteDefaultGame();
    ASSERT_EQ(PublishSigned().exitCode, 0);
    testsupport::ZipBuilder zip(ReleasePath("vornet_1.zip"));
    zip.AddFile("stepora.exe", "#!/bin/sh\necho evil\n");
    ASSERT_TRUE(zip.Close());
    const ToolResult update = Update();
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_NE(update.err.find("package from the resource host does not match"), std::string::npos)
        << update.err;
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));
    EXPECT_FALSE(fs::exists(InstallDir() + "/vornet_1.zip"));
}

// A signed package of some size comes in pieces from a host that names its file by an
// ETag and answers ranges. Pieces that do not make the signed package (the host changed
// bytes under the same ETag) are dropped and the package is fetched again in one piece;
// still not the signed one, it installs nothing.
TEST_F(SignedUpdateTest, PackageInPiecesIsCheckedWholeBeforeAnythingIsUnpacked) {
    WriteDefaultGame();
    WriteGameFile("stepora_Data/Managed/Engine.dll", IncompressibleContent(3 << 20, 2));
    ASSERT_EQ(PublishSigned().exitCode, 0);
    const std::string package = testsupport::ReadHostFile(ReleasePath("vornet_1.zip"));
    const auto packageRequests = [this](bool ranged) {
        size_t count = 0;
        for (const testsupport::HttpRequestRecord& r : m_server.Requests())
            if (r.path == Served("vornet_1.zip") && r.Header("Range").empty() != ranged)
                ++count;
        return count;
    };
    testsupport::HttpRoute changed;
    changed.body = package;
    (*changed.body)[package.size() / 2] ^= 0x55;
    changed.headers = {{"ETag", "\"p1\""}};
    m_server.SetRoute(Served("vornet_1.zip"), changed);
    const ToolResult refused = Update();
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("package from the resource host does not match"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));
    EXPECT_FALSE(fs::exists(InstallDir() + "/vornet_1.zip"));
    EXPECT_GE(packageRequests(true), 2u) << refused.err;
    EXPECT_EQ(packageRequests(false), 1u);

    m_server.ClearRequests();
    testsupport::HttpRoute same = changed;
    same.body = package;
    m_server.SetRoute(Served("vornet_1.zip"), same);
    const ToolResult update = Update();
    ASSERT_EQ(update.exitCode, 0) << update.err;
    ExpectInstalledAsGame();
    EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/stepora_Data/Managed/Engine.dll"),
              IncompressibleContent(3 << 20, 2));
    EXPECT_GE(packageRequests(true), 2u);
    EXPECT_EQ(packageRequests(false), 0u);
}

// The site of an older release served again, signature and all, is refused.
TEST_F(SignedUpdateTest, OlderSignedReleaseServedAgainIsRefused) {
    const std::string olderSite = InstallSecondReleaseKeepingTheFirstSite();
    const Snapshot current = TakeSnapshot(InstallDir());

    ServeSite(olderSite);
    m_server.ClearRequests();
    const ToolResult replay = Update();
    EXPECT_EQ(replay.exitCode, 1);
    EXPECT_NE(replay.err.find("offers release 1, older than release 2"), std::string::npos)
        << replay.err;
    EXPECT_EQ(TakeSnapshot(InstallDir()), current);
    EXPECT_EQ(RequestedPathSet(), (std::set<std::string>{"/version.txt", "/version.txt.sig"}));
}

// An emptied or garbled release record is damage, not "nothing accepted": the floor is
// the release of the installed signed manifest, the files are all checked, and the
// record is written again.
TEST_F(SignedUpdateTest, DamagedReleaseRecordKeepsTheInstalledReleaseAsItsFloor) {
    const std::string olderSite = InstallSecondReleaseKeepingTheFirstSite();
    const std::string release2Site = m_root / "site-release-2";
    fs::copy(SiteDir(), release2Site, fs::copy_options::recursive);

    for (const std::string& damage : {std::string(""), std::string("release:\n\xff\x01")}) {
        testsupport::WriteHostFile(InstallDir() + "/varnoq-release.txt", damage);
        ServeSite(olderSite);
        const ToolResult replay = Update();
        EXPECT_EQ(replay.exitCode, 1);
        EXPECT_NE(replay.err.find("offers release 1, older than release 2"), std::string::npos)
            << replay.err;

        ServeSite(release2Site);
        const ToolResult current = Update();
        EXPECT_EQ(current.exitCode, 0) << current.err;
        EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/varnoq-release.txt"), "release:2\n");
    }
}

// A manifest without signature that moves every download to another host: with a key,
// that host is never asked for anything.
TEST_F(SignedUpdateTest, UnsignedManifestPointingElsewhereIsNotFollowed) {
    InstallFirstRelease();
    const Snapshot before = TakeSnapshot(InstallDir());
    // The second host offers a full copy of the site with another readme.txt, so a launcher that
    // followed the manifest would find what it asks for. The empty request log then shows that it
    // did not ask.
    testsupport::TempDir elsewhere;
    fs::copy(SiteDir(), elsewhere.Path(), fs::copy_options::recursive);
    testsupport::WriteHostFile(elsewhere / "readme.txt", "from elsewhere\n");
    testsupport::HttpServer other;
    other.ServeFolder(elsewhere.Path());
    ASSERT_TRUE(other.Start());
    fs::remove(SitePath("version.txt.sig"));
    SetSite("version.txt", ReplaceLine(Site("version.txt"), "cdn:", "cdn:" + other.Url()));

    const ToolResult update = Update();
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_NE(update.err.find("not authentic"), std::string::npos) << update.err;
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_EQ(TakeSnapshot(InstallDir()), before);
}

// Signed by the operator's own key, but the SHA-256 list names a file the launch list
// does not: refused before anything is fetched, since those files could never match.
TEST_F(SignedUpdateTest, SignedListsThatDisagreeAreRefused) {
    InstallFirstRelease();
    const Snapshot before = TakeSnapshot(InstallDir());
    WriteGameFile("readme.txt", "read me, release two\n");
    ASSERT_EQ(PublishSigned().exitCode, 0);
    const std::string shaList =
        Site("launchsha256.txt") + "extra.dll:" + Sha256Hex("extra") + ":5\n";
    SetSite("launchsha256.txt", shaList);
    std::string manifest = Site("version.txt");
    manifest = ReplaceLine(manifest,
                           "sha256listsize:", "sha256listsize:" + std::to_string(shaList.size()));
    manifest = ReplaceLine(manifest, "sha256listsha256:", "sha256listsha256:" + Sha256Hex(shaList));
    SetSite("version.txt", manifest);
    SetSite("version.txt.sig", SignWith(m_root / "release.pem", manifest));
    m_server.ClearRequests();

    const ToolResult update = Update();
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_NE(update.err.find("extra.dll is in the SHA-256 list but not in the launch list"),
              std::string::npos)
        << update.err;
    EXPECT_EQ(TakeSnapshot(InstallDir()), before);
    EXPECT_FALSE(RequestedPathSet().count(Served("readme.txt")));
}

TEST_F(SignedUpdateTest, DamagedInstalledFileIsRepairedInTheSameRun) {
    InstallFirstRelease();
    testsupport::WriteHostFile(InstallDir() + "/stepora.exe", "#!/bin/sh\necho changed here\n");
    // Its stamp is no longer the recorded one: hashed, found damaged and fetched again.
    const ToolResult repaired = Update();
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
    ExpectInstalledAsGame();
}

TEST_F(SignedUpdateTest, KeyThatIsNoKeyRefusesEveryRelease) {
    WriteDefaultGame();
    ASSERT_EQ(PublishSigned().exitCode, 0);
    // Plain nonsense, the real key without its first four characters, and the real key with a
    // blank after it. The site is properly signed, so the key is the sole reason to refuse; it may
    // neither be trimmed into shape nor ignored as if none were set.
    for (const std::string& key :
         {std::string("not-base64!"), m_publicKey.substr(4), m_publicKey + " "}) {
        WriteConfig("ReleaseKey=" + key + "\n");
        const ToolResult update = Update();
        EXPECT_EQ(update.exitCode, 1) << key;
        EXPECT_NE(update.err.find("ReleaseKey is not a release key"), std::string::npos)
            << update.err;
        EXPECT_FALSE(fs::exists(InstallDir() + "/stepora.exe"));
    }
}

TEST_F(SignedUpdateTest, WithoutKeyTheRunSaysOnceThatItIsNotAuthenticated) {
    // Replaces the configuration from SetUp by one without a key. The release is signed all the
    // same, which shows that without a key the signature is not even requested.
    WriteConfig("");
    WriteDefaultGame();
    ASSERT_EQ(PublishSigned().exitCode, 0);
    const ToolResult update = Update();
    EXPECT_EQ(update.exitCode, 0) << update.err;
    const std::string notice = "the release is not authenticated";
    const size_t at = update.err.find(notice);
    EXPECT_NE(at, std::string::npos) << update.err;
    // The search goes on one character after the first hit, so it finds a second notice if there
    // is one.
    EXPECT_EQ(update.err.find(notice, at + 1), std::string::npos) << "once";
    EXPECT_FALSE(RequestedPathSet().count("/version.txt.sig"));
}

} // namespace
} // namespace tooltest
