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

class PublishFixture : public ::testing::Test {
protected:
    void SetUp() override;

    std::string GameDir() const { return m_root / "game"; }
    std::string SiteDir() const { return m_root / "site"; }
    std::string InstallDir() const { return m_root / "d/tovr"; }
    std::string SitePath(const std::string& relative) const { return SiteDir() + "/" + relative; }

    // A small game: stepora.exe, data under stepora_Data\Managed and \StreamingAssets.
    void WriteDefaultGame();
    void WriteGameFile(const std::string& relative, const std::string& content);
    void RemoveGameFile(const std::string& relative);

    ToolResult Publish(const std::vector<std::string>& extraArgs = {});
    ToolResult Update();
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
};

// A reproducible body of size bytes that deflate cannot shrink.
std::string IncompressibleContent(std::size_t size, unsigned seed = 1);

} // namespace tooltest
