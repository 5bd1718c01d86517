// varnoq-publish --launcher: the launcher's programs in the release folder, each by size
// and SHA-256 on signed manifest lines; carried on by later publishes; refused when a
// launcher could not take them.
#include "PublishFixture.h"

#include "tests/support/TempDir.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

class PublishLauncherTest : public PublishFixture {
protected:
    void SetUp() override {
        PublishFixture::SetUp();
        const ToolResult made = RunTool("varnoq-publish", {"--new-key", Key()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        WriteDefaultGame();
    }
    std::string Key() const { return m_root / "release.pem"; }
    std::string LauncherDir(const std::string& name = "new-launcher") const {
        return m_root / name;
    }
    void WriteLauncherFile(const std::string& relative, const std::string& content,
                           const std::string& dir = "new-launcher") {
        testsupport::WriteHostFile(LauncherDir(dir) + "/" + relative, content);
    }
    ToolResult PublishLauncher(const std::string& version,
                               const std::string& dir = "new-launcher") {
        return Publish(
            {"--sign", Key(), "--launcher", LauncherDir(dir), "--launcher-version", version});
    }
    std::string ManifestLine(const std::string& key) const {
        const std::string text = testsupport::ReadHostFile(SitePath("version.txt"));
        const size_t at = text.find("\n" + key + ":");
        if (at == std::string::npos)
            return "";
        const size_t start = at + key.size() + 2;
        return text.substr(start, text.find('\n', start) - start);
    }
};

TEST_F(PublishLauncherTest, LauncherFilesGoIntoTheReleaseWithSignedDigestsAndAreCarriedOn) {
    WriteLauncherFile("windows/varnoq-downloader.exe", "MZ new launcher");
    WriteLauncherFile("windows/bg.png", "picture");
    WriteLauncherFile("linux/varnoq-downloader", "#!/bin/sh\n");
    const ToolResult first = PublishLauncher("4");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("launcher: version 4 for windows (2 files) linux (1 files)"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(ManifestLine("launcherversion"), "4");
    // The program first, then what it needs beside it.
    EXPECT_EQ(ManifestLine("launcherwindows"),
              "varnoq-downloader.exe:15:" + Sha256Hex("MZ new launcher") +
                  ";bg.png:7:" + Sha256Hex("picture"));
    EXPECT_EQ(ManifestLine("launcherlinux"), "varnoq-downloader:10:" + Sha256Hex("#!/bin/sh\n"));
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("launcher/windows/varnoq-downloader.exe")),
              "MZ new launcher");
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("launcher/linux/varnoq-downloader")),
              "#!/bin/sh\n");
    // A launcher of today still installs the release.
    EXPECT_EQ(Update().exitCode, 0);

    // The next publish carries the launcher on, in its own release folder, so pruning
    // the first release loses nothing.
    WriteGameFile("readme.txt", "second\n");
    const ToolResult second = Publish({"--sign", Key(), "--prune", "1"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("carried on from the live release"), std::string::npos) << second.out;
    EXPECT_EQ(LiveRelease(), 2);
    EXPECT_EQ(ManifestLine("launcherversion"), "4");
    EXPECT_FALSE(fs::exists(ReleasePath("", 1)));
    EXPECT_EQ(testsupport::ReadHostFile(ReleasePath("launcher/windows/bg.png")), "picture");

    // The same version with the same files again is fine; a higher one replaces it.
    WriteGameFile("readme.txt", "third\n");
    ASSERT_EQ(PublishLauncher("4").exitCode, 0);
    WriteLauncherFile("linux/varnoq-downloader", "#!/bin/sh\n", "launcher5");
    ASSERT_EQ(PublishLauncher("5", "launcher5").exitCode, 0);
    EXPECT_EQ(ManifestLine("launcherversion"), "5");
    EXPECT_EQ(ManifestLine("launcherwindows"), "");
}

TEST_F(PublishLauncherTest, LaunchersThatNoLauncherWouldTakeAreRefused) {
    WriteLauncherFile("linux/varnoq-downloader", "v3");
    ASSERT_EQ(PublishLauncher("3").exitCode, 0);
    WriteLauncherFile("linux/varnoq-downloader", "other bytes", "same");
    WriteLauncherFile("linux/varnoq-downloader", "v2", "lower");
    WriteLauncherFile("linux/helper", "x", "noprogram");
    WriteLauncherFile("linux/sub/varnoq-downloader", "x", "folder");
    WriteLauncherFile("linux/varnoq-downloader", "x", "badname");
    WriteLauncherFile("linux/a;b", "x", "badname");
    WriteLauncherFile("readme.txt", "x", "noplatform");
    struct RefusalCase {
        std::vector<std::string> args;
        const char* says;
    };
    const RefusalCase cases[] = {
        {{"--launcher", LauncherDir("lower"), "--launcher-version", "2", "--sign", Key()},
         "is below the live release's launcher 3"},
        {{"--launcher", LauncherDir("same"), "--launcher-version", "3", "--sign", Key()},
         "with other files"},
        {{"--launcher", LauncherDir("noprogram"), "--launcher-version", "4", "--sign", Key()},
         "has no varnoq-downloader"},
        {{"--launcher", LauncherDir("folder"), "--launcher-version", "4", "--sign", Key()},
         "is not a plain file"},
        {{"--launcher", LauncherDir("badname"), "--launcher-version", "4", "--sign", Key()},
         "may hold only letters"},
        {{"--launcher", LauncherDir("noplatform"), "--launcher-version", "4", "--sign", Key()},
         "holds neither windows/ nor linux/"},
        {{"--launcher", LauncherDir("missing"), "--launcher-version", "4", "--sign", Key()},
         "is not a folder"},
        {{"--launcher", LauncherDir("lower"), "--launcher-version", "4"}, "needs --sign"},
        {{"--launcher", LauncherDir("lower"), "--sign", Key()}, "go together"},
        {{"--launcher-version", "4", "--sign", Key()}, "go together"},
        {{"--launcher", LauncherDir("lower"), "--launcher-version", "0", "--sign", Key()},
         "whole number"},
        {{"--launcher", LauncherDir("lower"), "--launcher-version", "1000000000", "--sign", Key()},
         "whole number"},
    };
    const std::string manifest = testsupport::ReadHostFile(SitePath("version.txt"));
    for (const RefusalCase& c : cases) {
        const ToolResult refused = Publish(c.args);
        EXPECT_NE(refused.exitCode, 0) << c.says;
        EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
        EXPECT_EQ(testsupport::ReadHostFile(SitePath("version.txt")), manifest) << c.says;
    }
}

} // namespace
} // namespace tooltest
