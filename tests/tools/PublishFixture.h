#pragma once
// A game folder, a site folder served over HTTP on 127.0.0.1, and a sandboxed player
// machine (home, temporary folder, drive D:, registry) for the real varnoq-update.
#include "ToolRun.h"

#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tooltest {

// Lower-case hexadecimal SHA-256 of text, as the manifest writes it.
std::string Sha256Hex(const std::string& text);

class PublishFixture : public ::testing::Test {
protected:
    void SetUp() override;

    std::string GameDir() const { return m_root / "game"; }
    std::string SiteDir() const { return m_root / "site"; }
    std::string InstallDir() const { return m_root / "d/tovr"; }
    std::string SitePath(const std::string& relative) const { return SiteDir() + "/" + relative; }
    // The release the site's manifest names (0 without one), a file of its folder, and
    // the address path a launcher asks for it by.
    long long LiveRelease() const;
    std::string ReleasePath(const std::string& relative, long long release = 0) const;
    std::string Served(const std::string& relative, long long release = 0) const;

    // A small game: stepora.exe, data under stepora_Data\Managed and \StreamingAssets.
    void WriteDefaultGame();
    void WriteGameFile(const std::string& relative, const std::string& content);
    void RemoveGameFile(const std::string& relative);

    ToolResult Publish(const std::vector<std::string>& extraArgs = {});
    std::vector<std::string> PublishArgs(const std::vector<std::string>& extraArgs = {}) const;
    ToolResult Update();
    // Another player's machine (its own home, temporary folder, drive D: and registry)
    // with the same configuration, and its installation.
    ToolResult UpdateAs(const std::string& player,
                        const std::map<std::string, std::string>& extraEnv = {});
    std::string InstallDirOf(const std::string& player) const;

    // Makes the release key keyFile and configures the launcher with its public half
    // (and resourceHost, the fixture's host when empty); answers the public key.
    std::string UseNewReleaseKey(const std::string& keyFile, const std::string& resourceHost = "");

    // relative path -> content of every file of the game folder.
    std::map<std::string, std::string> GameSnapshot() const;
    // The player's installation holds every file of release with its content.
    void ExpectInstalled(const std::string& player,
                         const std::map<std::string, std::string>& release) const;
    // The host answers path with a network's login page (a web page) until ClearRoute.
    void AnswerWithLoginPage(const std::string& path);
    // Update() with a small file system of its own (sizeKiB) mounted over mountDir, in a
    // mount namespace of its own (with a user namespace, no privilege needed; nothing is
    // left mounted): what mountDir held is copied in first, fillFile (when given) fills
    // what room is left, and what the run left there is copied to afterDir at its end.
    ToolResult UpdateWithSmallFileSystem(const std::string& mountDir, int sizeKiB,
                                         const std::string& afterDir,
                                         const std::string& fillFile = "");
    // The sandboxed player machine varnoq-update runs on.
    std::map<std::string, std::string> MachineEnvironment() const;

    // Key -> value of the site's manifest (version.txt unless named).
    std::map<std::string, std::string> Manifest(const std::string& name = "version.txt") const;
    // Decoded paths of the requests since the last ClearRequests, in order.
    std::vector<std::string> RequestedPaths() const;
    std::set<std::string> RequestedPathSet() const;
    // Every game file is installed with the game's content.
    void ExpectInstalledAsGame() const;

    testsupport::TempDir m_root;
    testsupport::HttpServer m_server;
    // The free space drive D: reports to varnoq-update (the stand-in's drive table).
    std::string m_driveFree = "100G";
};

// A reproducible body of size bytes that deflate cannot shrink.
std::string IncompressibleContent(std::size_t size, unsigned seed = 1);

} // namespace tooltest
