// varnoq-update as an operator runs it: options, configuration errors, exit codes, and
// the lines it prints when standard error is not a terminal.
#include "ToolRun.h"

#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace fs = std::filesystem;
using testsupport::Md5Hex;
using testsupport::WriteHostFile;

namespace tooltest {
namespace {

// Gives each test its own folders and a local HTTP server: site is what the server hands out,
// launcher holds the configuration, and the others make up the machine that the program sees
// through Machine(). A test typically calls PublishSite, then Update, and checks the exit code,
// the printed lines, the files below d/tovr and the requests that reached the server.
class UpdateToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"home", "tmp", "d", "registry", "site", "launcher"})
            fs::create_directories(m_root / dir);
        m_server.ServeFolder(m_root / "site");
        ASSERT_TRUE(m_server.Start());
        // The configuration contains the server's address, so it is written once the server runs.
        WriteConfig(m_root / "launcher/config_plok.ini", "");
    }

    // extra follows the three fixed settings and brings its own line ends, as in
    // "AllClient=true\n".
    void WriteConfig(const std::string& path, const std::string& extra) {
        WriteHostFile(path, "ResourceHost=" + m_server.Url() +
                                "\nVersionFileName=version.txt\nPath=tovr\n" + extra);
    }

    // files: install-relative path (backslashes) -> content; listedOnly are in the
    // list but not in the package.
    void PublishSite(const std::map<std::string, std::string>& files,
                     const std::map<std::string, std::string>& listedOnly = {}) {
        testsupport::ZipBuilder zip(m_root / "site/vornet_1.zip");
        std::string list;
        for (const auto& [path, content] : files) {
            // The package names its entries with forward slashes while the list keeps backslashes:
            // stepora_Data\Managed\Game.dll is packed as stepora_Data/Managed/Game.dll but listed
            // as it stands.
            std::string slashed = path;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            zip.AddFile(slashed, content);
            list += path + ":" + Md5Hex(content) + "\n";
        }
        // These get a list line with a digest but no package entry, so a run finds them missing.
        for (const auto& [path, content] : listedOnly)
            list += path + ":" + Md5Hex(content) + "\n";
        ASSERT_TRUE(zip.Close());
        WriteHostFile(m_root / "site/launchmd5.txt", list);
        // The numbers are 1 on each call, so publishing again changes the package and the list but
        // leaves the manifest's text the same. The cdn line points back to the test's own server.
        WriteHostFile(m_root / "site/version.txt",
                      "mainmini:1\nmainclient:1\nlaunchmd5:1\nfilesize:1\ncdn:" + m_server.Url() +
                          "\n");
    }

    // Variables laid over the inherited environment. D: is mapped to the folder d, so with
    // Path=tovr the game lands in d/tovr. Without a fixed box answer the value is empty, which
    // RunTool takes as unset, so an inherited VARNOQ_MESSAGEBOX does not reach the child either.
    std::map<std::string, std::string> Machine(bool fixedBoxAnswer = true) const {
        return {{"HOME", m_root / "home"},
                {"TMP", m_root / "tmp"},
                {"VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:100G"},
                {"VARNOQ_REGISTRY", m_root / "registry"},
                {"VARNOQ_MESSAGEBOX", fixedBoxAnswer ? "ok" : ""}};
    }

    // Empty args stand for the default configuration file. A run with no arguments at all
    // therefore has to call RunTool directly, as the last test does.
    ToolResult Update(std::vector<std::string> args = {}, bool fixedBoxAnswer = true) {
        if (args.empty())
            args = {"--config", m_root / "launcher/config_plok.ini"};
        return RunTool("varnoq-update", args, Machine(fixedBoxAnswer));
    }

    // The messages checked below count these three files: "3 file(s)" for a whole installation,
    // and "1 of 4 file(s)" once a listed-only file is added.
    const std::map<std::string, std::string> m_game = {
        {"stepora.exe", "game"}, {"stepora_Data\\Managed\\Game.dll", "dll"}, {"readme.txt", "hi"}};
    // Declared before m_server, so that the server is destroyed before the folder it serves.
    testsupport::TempDir m_root;
    testsupport::HttpServer m_server;
};

TEST_F(UpdateToolTest, HelpExplainsOptionsAndExitCodes) {
    for (const char* option : {"--help", "-h"}) {
        const ToolResult help = RunTool("varnoq-update", {option});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("Usage: varnoq-update [--config FILE]"), std::string::npos);
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        EXPECT_TRUE(m_server.Requests().empty());
    }
}

TEST_F(UpdateToolTest, VersionIsPrintedAndNothingElseHappens) {
    const ToolResult version = RunTool("varnoq-update", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Compares the whole output, so a new version number has to be changed here too.
    EXPECT_EQ(version.out, "varnoq-update 1.0.0.19\n");
    EXPECT_TRUE(m_server.Requests().empty());
}

// The launcher answers from a console with no display, no configuration and no box.
TEST_F(UpdateToolTest, TheLauncherExplainsItselfWithoutAWindow) {
    if (!testsupport::HostExists(BinDir() + "/varnoq-downloader"))
        GTEST_SKIP() << "built without the launcher";
    // Empty values unset both display variables, and Machine(false) unsets the box answer, so the
    // child has neither to fall back on.
    std::map<std::string, std::string> machine = Machine(false);
    machine["DISPLAY"] = "";
    machine["WAYLAND_DISPLAY"] = "";
    for (const char* option : {"--help", "-h", "--version"}) {
        const ToolResult result = RunTool("varnoq-downloader", {option}, machine);
        EXPECT_EQ(result.exitCode, 0) << option << result.err;
        EXPECT_NE(result.out.find("varnoq-downloader"), std::string::npos) << option;
        EXPECT_EQ(result.err.find("messagebox"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("no display"), std::string::npos) << result.err;
    }
    EXPECT_NE(RunTool("varnoq-downloader", {"--help"}, machine).out.find("Usage: "),
              std::string::npos);
}

// Under MaxDownloadRate the run takes its time, and the status lines give the run's
// bytes, rate and time left while the package arrives.
TEST_F(UpdateToolTest, StatusLinesShowTheRunsFiguresUnderALimit) {
    std::map<std::string, std::string> game = m_game;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7); // bytes the package cannot shrink
    std::string blob(256 * 1024, '\0');
    for (char& byte : blob)
        byte = static_cast<char>(random());
    game["stepora_Data\\blob.bin"] = blob;
    PublishSite(game);
    // Replaces the file that Update() names by default. At 96K a second the 256K blob alone takes
    // roughly 2.7 seconds, which leaves time for status lines to appear.
    WriteConfig(m_root / "launcher/config_plok.ini", "MaxDownloadRate=96K\n");
    const ToolResult result = Update();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testsupport::ReadHostFile(m_root / "d/tovr/stepora_Data/blob.bin"), blob);
    const size_t status = result.err.find("status: ");
    // Has to stop the test here, because substr throws when it starts at npos.
    ASSERT_NE(status, std::string::npos) << result.err;
    const std::string line = result.err.substr(status, result.err.find('\n', status) - status);
    EXPECT_NE(line.find(" % "), std::string::npos) << line;
    EXPECT_NE(line.find("/s"), std::string::npos) << line;
}

TEST_F(UpdateToolTest, UsageErrorsExitWithTwoAndTouchNothing) {
    // Malformed options come first, then a repeated option, then paths that are not a readable
    // file. The repeated --config must fail although its first value is a good configuration.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--config"},
        {"--config="},
        {"stray"},
        {"--config", m_root / "launcher/config_plok.ini", "--config", "x"},
        {"--config", m_root / "no-such.ini"},
        {"--config", m_root / "launcher"}, // a folder
    };
    for (const auto& args : cases) {
        const ToolResult result = Update(args);
        EXPECT_EQ(result.exitCode, 2) << args[0];
        EXPECT_NE(result.err.find("varnoq-update: "), std::string::npos) << result.err;
    }
    // One of the cases names a configuration with this server's address, so an empty request list
    // shows that the run ended before any download.
    EXPECT_TRUE(m_server.Requests().empty());
    EXPECT_TRUE(fs::is_empty(m_root / "d"));
}

TEST_F(UpdateToolTest, ConfigurationWithoutResourceHostExitsWithTwo) {
    // The other two settings are present, so ResourceHost is the only one to complain about. The
    // path is given in the joined --config=FILE form, which the default run does not use.
    WriteHostFile(m_root / "empty.ini", "VersionFileName=version.txt\nPath=tovr\n");
    const ToolResult result = Update({"--config=" + (m_root / "empty.ini")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("ResourceHost"), std::string::npos);
    EXPECT_TRUE(m_server.Requests().empty());
}

TEST_F(UpdateToolTest, InstallsAPublishedGameAndExitsWithZero) {
    PublishSite(m_game);
    const ToolResult first = Update();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The backslashes of the listed path have become real folders, and the package itself is not
    // left behind.
    EXPECT_EQ(testsupport::ReadHostFile(m_root / "d/tovr/stepora_Data/Managed/Game.dll"), "dll");
    EXPECT_FALSE(testsupport::HostExists(m_root / "d/tovr/vornet_1.zip"));
    // Not a terminal: plain lines, one per file.
    EXPECT_NE(first.err.find("fetching "), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("vornet_1.zip"), std::string::npos);
    EXPECT_NE(first.err.find("3 file(s) installed and checked"), std::string::npos) << first.err;
    // A carriage return would mean a progress line redrawn in place, which only suits a terminal.
    EXPECT_EQ(first.err.find('\r'), std::string::npos);

    // Cleared so that the count below covers the second run alone: with the manifest unchanged,
    // that run fetches the manifest and nothing more.
    m_server.ClearRequests();
    const ToolResult again = Update();
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // Asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(m_server.Requests()[0].path, "/version.txt");
}

TEST_F(UpdateToolTest, MissingOrDamagedFilesExitWithOneAndAreNamed) {
    // Three packaged files and one that is only listed make the 4 in the message.
    PublishSite(m_game, {{"stepora_Data\\never.bin", "not in the package"}});
    const ToolResult result = Update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("missing or damaged: stepora_Data\\never.bin"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("1 of 4 file(s)"), std::string::npos) << result.err;

    // A complete site; then damage an installed file by hand.
    PublishSite(m_game);
    // The manifest is the same as in the failed run before, so this passes only if that run did
    // not count as finished and the new list is fetched.
    ASSERT_EQ(Update().exitCode, 0);
    // The manifest has not changed since the good run, so the damage has to be noticed by checking
    // the installed files themselves.
    WriteHostFile(m_root / "d/tovr/readme.txt", "changed by hand");
    const ToolResult damaged = Update();
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.err.find("missing or damaged: readme.txt"), std::string::npos);
}

TEST_F(UpdateToolTest, FailedRunExitsWithOneAndSaysWhy) {
    PublishSite(m_game);
    ASSERT_EQ(Update().exitCode, 0);
    // A complete installation, but the host is gone: the run did not succeed.
    m_server.Stop();
    // The files on disk are still complete, but exit code 0 also requires that the host was
    // reached.
    const ToolResult offline = Update();
    EXPECT_EQ(offline.exitCode, 1) << offline.err;
    EXPECT_NE(offline.err.find("varnoq-update: the update failed: the resource host could not "
                               "be reached"),
              std::string::npos)
        << offline.err;
}

TEST_F(UpdateToolTest, ManifestWithoutKnownKeysFailsAndIsLogged) {
    PublishSite(m_game);
    ASSERT_EQ(Update().exitCode, 0);
    const std::string installed = testsupport::ReadHostFile(m_root / "d/tovr/version.txt");
    // The lines have the form "key = value" where PublishSite writes "key:value", and the new text
    // differs from the installed manifest.
    WriteHostFile(m_root / "site/version.txt",
                  "mainmini = 2\nlaunchmd5 = 2\ncdn = " + m_server.Url() + "\n");
    // Removes the log of the good run, so that the text searched below can only come from the
    // failed one.
    for (const auto& entry : fs::directory_iterator(m_root / "tmp"))
        if (entry.path().filename().string().starts_with("tovr_log_"))
            fs::remove(entry.path());

    const ToolResult result = Update();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("the update failed: the version manifest names none of"),
              std::string::npos)
        << result.err;
    // A rejected manifest must not replace the installed one.
    EXPECT_EQ(testsupport::ReadHostFile(m_root / "d/tovr/version.txt"), installed);
    std::string log;
    // Logs are found by their prefix and joined, so the test does not depend on the rest of the
    // name.
    for (const auto& entry : fs::directory_iterator(m_root / "tmp"))
        if (entry.path().filename().string().starts_with("tovr_log_"))
            log += testsupport::ReadHostFile(entry.path().string());
    EXPECT_NE(log.find("the version manifest names none of"), std::string::npos) << log;
}

TEST_F(UpdateToolTest, NoInstalledListExitsWithOne) {
    // The site has a manifest and nothing else.
    WriteHostFile(m_root / "site/version.txt", "mainmini:1\ncdn:" + m_server.Url() + "\n");
    const ToolResult result = Update();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no installed launch list"), std::string::npos) << result.err;
}

TEST_F(UpdateToolTest, MessageBoxesBecomeLinesWithoutBlocking) {
    PublishSite(m_game);
    // The manifest and the list stay on the site. The request for the package gets an HTTP error
    // status, which curl reports as error 22.
    fs::remove(m_root / "site/vornet_1.zip");
    // Neither answered by the fixed mode nor by anyone at a desktop.
    const ToolResult result = Update({}, false);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("messagebox: curl download failed! errorno is 22"), std::string::npos)
        << result.err;
}

TEST_F(UpdateToolTest, DefaultConfigurationAndAllClientUseTheProgramsFolder) {
    PublishSite(m_game);
    const std::string programDir = m_root / "program";
    fs::create_directories(programDir);
    fs::copy_file(BinDir() + "/varnoq-update", programDir + "/varnoq-update");
    WriteConfig(programDir + "/config_plok.ini", "AllClient=true\n");

    // RunTool starts programs below the build's folder; this copy lies elsewhere.
    const std::string relative = fs::relative(programDir + "/varnoq-update", BinDir()).string();
    // Without arguments the program has to find config_plok.ini beside itself; Update() would pass
    // --config.
    const ToolResult result = RunTool(relative, {}, Machine());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testsupport::ReadHostFile(programDir + "/stepora.exe"), "game");
    EXPECT_TRUE(testsupport::HostExists(programDir + "/launchmd5.txt"));
    // With AllClient the game goes beside the program, so the usual folder on D: must not appear.
    EXPECT_FALSE(testsupport::HostExists(m_root / "d/tovr"));
}

} // namespace
} // namespace tooltest
