#pragma once
// Whole update runs against a resource host on 127.0.0.1: a machine with a data drive
// D: (on Linux a temporary folder in the stand-in's drive table, on Windows the test
// drive), its own registry and temporary folder, a release the test publishes (manifest,
// launch list, numbered package, single files) and a main window that records what the
// engine posts.
#include "platform/Messages.h"
#include "sys/LauncherConfig.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Win32TestMachine.h"
#include "update/signed/SignedDigest.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UpdateWorkflow;

namespace updatetest {

// One release as the operator publishes it. Paths use backslashes, as in the list.
struct GameRelease {
    std::map<std::string, std::string> files;
    std::string mainmini = "1"; // "" leaves the line out
    std::string packageName;    // "" for vornet_<mainmini>.zip
    std::string mainclient = "1";
    std::string launchmd5 = "1";
    std::string filesize = "1";
    bool withCdn = true;
    std::string extraManifestLines; // appended as they are
};

// The small game the suites publish: the program and its level, with the first
// `managedLibraries` of its managed libraries ("Game.dll", "Engine.dll").
GameRelease SmallGame(int managedLibraries = 0);
// The next version of a release: each of `changed` gets its "v2" text and the list's
// version moves on.
GameRelease NextVersion(GameRelease release, std::initializer_list<const char*> changed);
// The size and SHA-256 a signed release would give for content.
SignedDigest SignedDigestOf(const std::string& content);

struct PostedMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// What the installation looked like when the engine looked up the window to post to.
struct InstallSnapshot {
    std::string manifest;   // installed manifest ("" when absent)
    std::string launchList; // installed launch list ("" when absent)
};

struct RunRecord {
    std::vector<PostedMessage> messages;
    std::vector<InstallSnapshot> atPost; // one per post, in posting order
    std::vector<std::wstring> boxes;     // message box texts, in order
    size_t Count(uint32_t message) const;
};

// Public, so that tables of cases can act on it.
class UpdateRunFixture : public ::testing::Test {
public:
    UpdateRunFixture();
    ~UpdateRunFixture() override;

    // Writes the release below /res/ (cdn) and the manifest at the host's root.
    void Publish(const GameRelease& release);
    // The manifest alone, as raw bytes (bad-input tests).
    void PublishManifestBytes(const std::string& bytes);
    void PublishLaunchListBytes(const std::string& bytes);

    // One UpdateWorkflow::Run on a worker thread, then the posted messages delivered.
    RunRecord RunUpdate();
    RunRecord RunUpdate(UpdateWorkflow& workflow);

    // Installs release by one run from nothing and forgets the requests it made.
    void InstallFromScratch(const GameRelease& release);

    // Host paths of the data drive D:, of the installation (D:\tovr\) and of the
    // resource tree.
    std::string DataDriveHost(const std::string& relative = "") const;
    std::string InstallHost(const std::string& relative = "") const;
    std::string ResourceHost(const std::string& relative) const;
    std::string InstalledFile(const std::string& relative) const; // "" when absent
    bool Installed(const std::string& relative) const;
    void WriteInstalled(const std::string& relative, const std::string& content) const;
    // Host path of the run's temporary copy of name for the installation D:\tovr\.
    std::string TempHost(const std::string& name) const;

#ifndef _WIN32
    // The free space of D: from now on, in the stand-in's drive table ("100K"); a real
    // drive's free space cannot be set, so tests that need it are Linux-only.
    void SetDataDriveFree(const std::string& free);
#endif

    // Requests for a path below /res/ (decoded, no query).
    size_t ResRequests(const std::string& relative) const;
    // Request targets in order, without the manifest's time query.
    std::vector<std::string> RequestPaths() const;

    // Every listed file of the installed launch list present with its MD5.
    bool InstallComplete() const;
    // Message boxes shown since the fixture was made or the last RunUpdate began.
    std::vector<std::wstring> Boxes();

    static std::string ListText(const std::map<std::string, std::string>& files);
    static std::string ManifestText(const GameRelease& release, const std::string& cdn);

    testsupport::TempDir m_root;
    std::unique_ptr<testsupport::EnvScope> m_home, m_tmp, m_drives, m_registry, m_boxMode;
#ifdef _WIN32
    testsupport::RegistryOverride m_registryKey;
    testsupport::TestDataDrive m_dataDrive;
#endif
    testsupport::HttpServer m_server;
    LauncherConfig m_config;

private:
    std::mutex m_boxMutex;
    std::vector<std::wstring> m_boxes;
};

} // namespace updatetest
