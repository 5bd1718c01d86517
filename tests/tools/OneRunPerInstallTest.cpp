// Runs of varnoq-update started together: two on one installation take turns through the
// installation's lock, and two games of one user (one TMP) keep their temporary files
// apart. Every installation ends exactly its release.
#include "ToolRun.h"

#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using testsupport::Md5Hex;
using testsupport::WriteHostFile;

namespace tooltest {
namespace {

using Files = std::map<std::string, std::string>;

// One game: its resource host, its configuration (Path=<name>) and its release.
struct Game {
    // Names the site folder, the configuration file and the folder under d, so two games in one
    // test need different names.
    std::string name;
    // Keyed by path with backslashes, as launchmd5.txt lists them.
    Files files;
    testsupport::HttpServer server;
};

// A test publishes each game once; every round then empties the machine with Forget, starts two
// runs with Together and checks the result with InstalledExactly.
class OneRunPerInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* dir : {"home", "tmp", "d", "registry"})
            fs::create_directories(m_root / dir);
    }

    // The server starts before the manifest and the configuration are written, because both carry
    // its URL.
    void Publish(Game& game) {
        const std::string site = m_root / ("site-" + game.name);
        fs::create_directories(site);
        game.server.ServeFolder(site);
        ASSERT_TRUE(game.server.Start());
        testsupport::ZipBuilder zip(site + "/vornet_1.zip");
        std::string list;
        for (const auto& [path, content] : game.files) {
            std::string slashed = path;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            zip.AddFile(slashed, content);
            // The list keeps the backslashes while the zip entry has slashes:
            // stepora_Data\file_0.bin is listed so, but packed as stepora_Data/file_0.bin.
            list += path + ":" + Md5Hex(content) + "\n";
        }
        ASSERT_TRUE(zip.Close());
        WriteHostFile(site + "/launchmd5.txt", list);
        WriteHostFile(
            site + "/version.txt",
            "mainmini:1\nmainclient:1\nlaunchmd5:1\nfilesize:1\ncdn:" + game.server.Url() + "\n");
        WriteHostFile(ConfigOf(game), "ResourceHost=" + game.server.Url() +
                                          "\nVersionFileName=version.txt\nPath=" + game.name +
                                          "\n");
    }

    std::string ConfigOf(const Game& game) const {
        return m_root / ("config-" + game.name + ".ini");
    }

    // Every run gets the same HOME, TMP, drive and registry, whichever game it updates; only the
    // configuration differs. That sharing is what lets two runs get in each other's way.
    ToolResult Update(const Game& game) const {
        return RunTool("varnoq-update", {"--config", ConfigOf(game)},
                       {{"HOME", m_root / "home"},
                        {"TMP", m_root / "tmp"},
                        {"VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:100G"},
                        {"VARNOQ_REGISTRY", m_root / "registry"},
                        {"VARNOQ_MESSAGEBOX", "ok"}});
    }

    // Exactly the release's files (with their content) and the engine's own records.
    ::testing::AssertionResult InstalledExactly(const Game& game) const {
        const fs::path install = m_root / ("d/" + game.name);
        // Problems are gathered instead of ending at the first, so one failure names every bad
        // file.
        std::string problems;
        for (const auto& [path, content] : game.files) {
            std::string slashed = path;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            if (testsupport::ReadHostFile((install / slashed).string()) != content)
                problems += " wrong or missing: " + path;
        }
        for (const auto& entry : fs::recursive_directory_iterator(install)) {
            const std::string name = entry.path().filename().string();
            // The first two marks may stand anywhere in a name, since more can follow them; .new
            // and .zip count only at the end. version.txt and varnoq-update.lock match none of
            // these and may stay.
            if (name.find(".varnoq-part") != std::string::npos ||
                name.find(".copy.") != std::string::npos || name.ends_with(".new") ||
                name.ends_with(".zip"))
                problems += " leftover: " + name;
        }
        if (problems.empty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << game.name << ":" << problems;
    }

    // Both updates at once, each on a thread of its own.
    std::pair<ToolResult, ToolResult> Together(const Game& a, const Game& b) const {
        // Each thread writes a result of its own, and second is read only after the join.
        ToolResult first;
        ToolResult second;
        std::thread other([&] { second = Update(b); });
        first = Update(a);
        other.join();
        return {first, second};
    }

    // The sites, configurations and home stay, so the next round is a first install of the same
    // release.
    void Forget() {
        for (const char* dir : {"d", "registry", "tmp"}) {
            fs::remove_all(m_root / dir);
            fs::create_directories(m_root / dir);
        }
    }

    static Files GameFiles(const std::string& tag) {
        Files files;
        // Sizes grow from 20000 to 58883 bytes plus the tag, and the fill letter starts again at a
        // with file 26. The tag in front makes the same path differ between two games, so a file
        // that strayed from one to the other shows as wrong content.
        for (int i = 0; i < 40; ++i)
            files["stepora_Data\\file_" + std::to_string(i) + ".bin"] =
                tag + std::string(20000 + i * 997, static_cast<char>('a' + i % 26));
        files["stepora.exe"] = "program of " + tag;
        return files;
    }

    testsupport::TempDir m_root;
};

TEST_F(OneRunPerInstallTest, TwoRunsOfOneInstallTakeTurnsAndBothSucceed) {
    Game game{"tovr", GameFiles("one"), {}};
    Publish(game);
    // How far two runs overlap depends on timing, so several rounds give a clash more chances to
    // show.
    for (int round = 0; round < 4; ++round) {
        Forget();
        const auto [first, second] = Together(game, game);
        EXPECT_EQ(first.exitCode, 0) << "round " << round << ": " << first.err;
        EXPECT_EQ(second.exitCode, 0) << "round " << round << ": " << second.err;
        EXPECT_TRUE(InstalledExactly(game)) << "round " << round;
    }
    // Forget emptied d before the last round, so this lock file comes from that round's runs and
    // outlives them.
    EXPECT_TRUE(fs::exists(m_root / "d/tovr/varnoq-update.lock"));
}

TEST_F(OneRunPerInstallTest, TwoGamesOfOneUserShareNoTemporaryFile) {
    Game first{"gamea", GameFiles("first"), {}};
    Game second{"gameb", GameFiles("second"), {}};
    Publish(first);
    Publish(second);
    for (int round = 0; round < 4; ++round) {
        Forget();
        const auto [a, b] = Together(first, second);
        EXPECT_EQ(a.exitCode, 0) << "round " << round << ": " << a.err;
        EXPECT_EQ(b.exitCode, 0) << "round " << round << ": " << b.err;
        EXPECT_TRUE(InstalledExactly(first)) << "round " << round;
        EXPECT_TRUE(InstalledExactly(second)) << "round " << round;
        // The two manifests differ only in their cdn line, which holds each game's own host; equal
        // ones would mean that one game had installed the other's.
        EXPECT_NE(testsupport::ReadHostFile(m_root / "d/gamea/version.txt"),
                  testsupport::ReadHostFile(m_root / "d/gameb/version.txt"));
    }
}

} // namespace
} // namespace tooltest
