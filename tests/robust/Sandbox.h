#pragma once
// A player's machine in a temporary folder (home as C:, a data drive D:, its own
// registry store and TMP; on Windows the real registry under a key of the test's own and
// the test drive D:) and the operator's resource host on a FaultServer, for whole
// update runs that are disturbed on purpose. After a disturbed run and a healthy one,
// the installation must hold exactly the published release, and nothing may have been
// written anywhere else on the machine.
#include "sys/LauncherConfig.h"
#include "tests/support/FaultServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Win32TestMachine.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace robust {

// One release as varnoq-publish lays it out: the single files below /res/, the package
// vornet_<mainmini>.zip holding every file, launchmd5.txt, and version.txt at the root
// whose launchmd5 and mainclient are digests of the lists (they change with the files).
struct Release {
    std::map<std::string, std::string> files; // list path (backslashes) -> content
    int mainmini = 1;
};

std::string LaunchListText(const Release& release);

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Replaces the resource tree with release (and keeps it as the expected one).
    void Publish(const Release& release);
    const Release& Published() const { return m_published; }
    std::string PublishedManifest() const;

    // One UpdateWorkflow::Run in this process (no window; boxes answered OK).
    void RunInProcess();

    // Host paths.
    const std::string& Root() const { return m_root.Path(); }
    std::string DataDriveHost(const std::string& relative) const;    // D:\ on the host
    std::string InstallHost(const std::string& relative = "") const; // D:\tovr\ on the host
    std::string ResourceHost(const std::string& relative) const;     // below /res/
    std::string ConfigHost() const;                                  // config for the binary
    std::string TmpHost() const;

    // Every published file with its digest, the published list and manifest installed,
    // no other file in the installation but the engine's own (list, manifest, probe),
    // and the engine's own check agrees.
    ::testing::AssertionResult InstallMatchesPublished() const;
    // Nothing outside the installation changed except the engine's copies and logs in
    // TMP and the registry store; the sentinels around the installation are intact.
    ::testing::AssertionResult NothingWrittenOutside() const;

    // Paths an earlier release left in the installation that the current one no longer
    // lists (the engine leaves them alone by design).
    std::set<std::string> m_allowedLeftovers;
    // A copy's temporary file ("<name>.copy.XXXXXX") that a killed run left beside the
    // list or manifest it was replacing.
    bool m_allowCopyLeftovers = false;

#ifdef _WIN32
    testsupport::RegistryOverride m_registryKey;
    testsupport::TestDataDrive m_dataDrive;
#endif
    testsupport::FaultServer server;
    LauncherConfig config;

private:
    std::map<std::string, std::string> SnapshotOutside() const;
    void SnapshotFolder(const std::string& folder, const std::string& prefix,
                        std::map<std::string, std::string>& snapshot) const;

    testsupport::TempDir m_root;
    std::unique_ptr<testsupport::EnvScope> m_home, m_tmp, m_drives, m_registry, m_box;
    Release m_published;
    std::map<std::string, std::string> m_baseline; // host path -> digest, outside only
};

// List paths use backslashes; host and archive paths use slashes.
std::string Slashes(std::string path);

} // namespace robust
