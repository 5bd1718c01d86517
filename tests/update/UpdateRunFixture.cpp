/*
 * Sets up a private test machine from a temporary folder and environment overrides, serves a
 * published release from its `host` subfolder over HTTP, and runs the update workflow against it
 * on a worker thread. Publish writes what the server hands out; RunUpdate then drives one run and
 * gathers posted messages, install snapshots and box texts into a RunRecord. The path helpers turn
 * names relative to the installation into host paths, so that a test can check the result on disk.
 * Box texts and snapshots can be written from the worker, so a mutex guards each of them.
 */
#include "UpdateRunFixture.h"

#include "net/CurrentDownload.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "tests/support/ZipBuilder.h"
#include "update/UpdateWorkflow.h"
#include "update/lists/InstallCheck.h"
#include "update/records/RunTempNames.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace testsupport;

namespace updatetest {

namespace {

// Releases name files with backslashes, while host paths, zip entries and request paths need
// forward slashes: "stepora_Data\level0" becomes "stepora_Data/level0".
std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The message list has no lock: RunUpdate pumps the posted messages after the worker has finished
// and reads the list on that same thread.
class CRecordingPopup : public platform::Window {
public:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        messages.push_back({message, wParam, lParam});
        return 0;
    }
    std::vector<PostedMessage> messages;
};

// The engine asks the main window for its pop-up at each post, on the worker thread:
// the installation's state at that moment is the state at posting time.
class CRecordingMainWindow : public platform::Window {
public:
    explicit CRecordingMainWindow(std::string installHost)
        : m_installHost(std::move(installHost)) {}
    intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override { return 0; }
    platform::Window* OwnedPopup() override {
        // Both files are read before the lock is taken, so the mutex covers nothing but the
        // vector.
        InstallSnapshot snapshot{ReadHostFile(m_installHost + "/version.txt"),
                                 ReadHostFile(m_installHost + "/launchmd5.txt")};
        std::lock_guard<std::mutex> lock(m_mutex);
        m_snapshots.push_back(std::move(snapshot));
        // The pop-up is a member, so this pointer is good only while the main window lives;
        // RunUpdate pumps the queue before its window goes out of scope.
        return &popup;
    }
    std::vector<InstallSnapshot> Snapshots() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_snapshots;
    }
    CRecordingPopup popup;

private:
    std::string m_installHost;
    std::mutex m_mutex;
    std::vector<InstallSnapshot> m_snapshots;
};

} // namespace

size_t RunRecord::Count(uint32_t message) const {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const PostedMessage& m) { return m.message == message; });
}

UpdateRunFixture::UpdateRunFixture() {
    for (const char* dir : {"home", "tmp", "d", "registry", "host/res"})
        fs::create_directories(m_root / dir);
#ifdef _WIN32
    m_home = std::make_unique<EnvScope>("USERPROFILE", WindowsForm(m_root / "home"));
    m_tmp = std::make_unique<EnvScope>("TMP", WindowsForm(m_root / "tmp"));
#else
    m_home = std::make_unique<EnvScope>("HOME", m_root / "home");
    m_tmp = std::make_unique<EnvScope>("TMP", m_root / "tmp");
    // D: is the `d` folder with 20G free, until SetDataDriveFree replaces the entry.
    m_drives = std::make_unique<EnvScope>("VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:20G");
    m_registry = std::make_unique<EnvScope>("VARNOQ_REGISTRY", m_root / "registry");
#endif
    // Boxes are answered by the recording presenter below, never by the fixed mode.
    m_boxMode = std::make_unique<EnvScope>("VARNOQ_MESSAGEBOX", "", true);
    // Answering OK at once keeps a run from waiting for a user. The lambda captures `this`, so the
    // destructor has to take the presenter away again.
    platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& request) {
        std::lock_guard<std::mutex> lock(m_boxMutex);
        m_boxes.push_back(request.text);
        return platform::kIdOk;
    });
    m_server.ServeFolder(m_root / "host");
    // ASSERT macros contain a return statement and cannot be used in a constructor; a failed start
    // is recorded and construction goes on.
    EXPECT_TRUE(m_server.Start());
    m_config.ResourceHost = platform::FromUtf8(m_server.Url());
    m_config.VersionFileName = L"version.txt";
    // Together with drive D: this gives D:\tovr\, the folder that InstallHost, TempHost and
    // InstallComplete spell out themselves. Change them together.
    m_config.Path = L"tovr";
}

UpdateRunFixture::~UpdateRunFixture() {
    m_server.Stop();
    platform::SetMessageBoxPresenter(nullptr);
}

SignedDigest SignedDigestOf(const std::string& content) {
    SignedDigest digest;
    digest.size = content.size();
    platform::Sha256Stream sha;
    sha.Update(content.data(), content.size());
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(sha.Finish(digest.sha256));
    return digest;
}

GameRelease SmallGame(int managedLibraries) {
    GameRelease release;
    release.files = {{"stepora.exe", "game v1"}, {"stepora_Data\\level0", "level v1"}};
    if (managedLibraries >= 1)
        release.files["stepora_Data\\Managed\\Game.dll"] = "dll v1";
    if (managedLibraries >= 2)
        release.files["stepora_Data\\Managed\\Engine.dll"] = "engine v1";
    return release;
}

// Works on its own copy, so the caller's release stays as it was. mainmini does not move, so the
// package keeps its name; only the contents and launchmd5 change.
GameRelease NextVersion(GameRelease release, std::initializer_list<const char*> changed) {
    for (const char* path : changed) {
        std::string& text = release.files[path];
        // "game v1" is cut at " v" to "game" and becomes "game v2". A path that is not yet in the
        // release starts empty and ends as " v2". A text already at "v2" comes out unchanged, so a
        // second call for the same path changes no content.
        text = text.substr(0, text.rfind(" v")) + " v2";
    }
    // launchmd5 must start with a decimal number here, as std::stoi throws otherwise; "1" becomes
    // "2".
    release.launchmd5 = std::to_string(std::stoi(release.launchmd5) + 1);
    return release;
}

std::string UpdateRunFixture::ListText(const std::map<std::string, std::string>& files) {
    std::string text;
    for (const auto& [path, content] : files)
        text += path + ":" + Md5Hex(content) + "\n";
    return text;
}

std::string UpdateRunFixture::ManifestText(const GameRelease& release, const std::string& cdn) {
    std::string text = release.mainmini.empty() ? "" : "mainmini:" + release.mainmini + "\n";
    text += "mainclient:" + release.mainclient + "\nlaunchmd5:" + release.launchmd5 +
            "\nfilesize:" + release.filesize + "\n";
    if (release.withCdn)
        text += "cdn:" + cdn + "\n";
    // The extra lines come last, so a key repeated there overrides the line above: the later line
    // wins in the manifest.
    return text + release.extraManifestLines;
}

void UpdateRunFixture::Publish(const GameRelease& release) {
    const std::string res = m_root / "host/res";
    // Emptying the folder first keeps files of an earlier release from still being served.
    fs::remove_all(res);
    fs::create_directories(res);
    const std::string package =
        release.packageName.empty() ? "vornet_" + release.mainmini + ".zip" : release.packageName;
    ZipBuilder zip(res + "/" + package);
    for (const auto& [path, content] : release.files) {
        // Each file is published twice, as a single file and as a package entry, because a run may
        // fetch either.
        WriteHostFile(res + "/" + Slashes(path), content);
        zip.AddFile(Slashes(path), content);
    }
    // A failure here leaves only Publish, with no launch list or manifest written; the calling
    // test carries on.
    ASSERT_TRUE(zip.Close());
    WriteHostFile(res + "/launchmd5.txt", ListText(release.files));
    // The cdn address is joined without a separator, so Url() has to end in a slash.
    WriteHostFile(m_root / "host/version.txt", ManifestText(release, m_server.Url() + "res/"));
}

void UpdateRunFixture::PublishManifestBytes(const std::string& bytes) {
    WriteHostFile(m_root / "host/version.txt", bytes);
}

void UpdateRunFixture::PublishLaunchListBytes(const std::string& bytes) {
    WriteHostFile(m_root / "host/res/launchmd5.txt", bytes);
}

RunRecord UpdateRunFixture::RunUpdate() {
    UpdateWorkflow workflow(m_config);
    return RunUpdate(workflow);
}

RunRecord UpdateRunFixture::RunUpdate(UpdateWorkflow& workflow) {
    {
        std::lock_guard<std::mutex> lock(m_boxMutex);
        // Boxes of earlier runs are dropped, so the record holds those of this run alone.
        m_boxes.clear();
    }
    CRecordingMainWindow mainWindow(InstallHost());
    platform::SetMainWindow(&mainWindow);
    {
        platform::WorkerThread worker;
        worker.Create([&workflow] { return WorkflowThreadProc(&workflow); }, true);
        worker.Resume();
        // The thread uses the caller's workflow by reference, so it must end before this function
        // returns.
        worker.Wait();
    }
    // Delivery needs the window still registered, and the messages are copied from the pop-up only
    // afterwards.
    platform::PumpPendingMessages();
    platform::SetMainWindow(nullptr);
    RunRecord record;
    record.messages = mainWindow.popup.messages;
    record.atPost = mainWindow.Snapshots();
    std::lock_guard<std::mutex> lock(m_boxMutex);
    record.boxes = m_boxes;
    return record;
}

void UpdateRunFixture::InstallFromScratch(const GameRelease& release) {
    Publish(release);
    const RunRecord record = RunUpdate();
    ASSERT_TRUE(InstallComplete());
    ASSERT_TRUE(record.boxes.empty());
    // Later request counts then cover only what the test does after the installation.
    m_server.ClearRequests();
}

std::string UpdateRunFixture::DataDriveHost(const std::string& relative) const {
#ifdef _WIN32
    return std::string(TestDataDrive::kRoot) + "/" + Slashes(relative);
#else
    return m_root / ("d/" + Slashes(relative));
#endif
}

std::string UpdateRunFixture::InstallHost(const std::string& relative) const {
    return DataDriveHost("tovr/" + relative);
}

std::string UpdateRunFixture::ResourceHost(const std::string& relative) const {
    return m_root / ("host/res/" + Slashes(relative));
}

std::string UpdateRunFixture::InstalledFile(const std::string& relative) const {
    return ReadHostFile(InstallHost(relative));
}

bool UpdateRunFixture::Installed(const std::string& relative) const {
    return HostExists(InstallHost(relative));
}

void UpdateRunFixture::WriteInstalled(const std::string& relative,
                                      const std::string& content) const {
    WriteHostFile(InstallHost(relative), content);
}

std::string UpdateRunFixture::TempHost(const std::string& name) const {
    return platform::ToHostPath(RunTempPath(L"D:\\tovr\\", platform::FromUtf8(name)));
}

#ifndef _WIN32
void UpdateRunFixture::SetDataDriveFree(const std::string& free) {
    // make_unique would run before the assignment destroys the old scope, so without this reset
    // the old destructor would run after the new value had been set.
    m_drives.reset();
    m_drives =
        std::make_unique<EnvScope>("VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:" + free);
}
#endif

size_t UpdateRunFixture::ResRequests(const std::string& relative) const {
    return m_server.RequestCount("/res/" + Slashes(relative));
}

std::vector<std::string> UpdateRunFixture::RequestPaths() const {
    std::vector<std::string> paths;
    for (const HttpRequestRecord& request : m_server.Requests())
        paths.push_back(request.path);
    return paths;
}

std::vector<std::wstring> UpdateRunFixture::Boxes() {
    std::lock_guard<std::mutex> lock(m_boxMutex);
    return m_boxes;
}

bool UpdateRunFixture::InstallComplete() const {
    return CheckInstalledLaunchFiles(L"D:\\tovr\\").Complete();
}

} // namespace updatetest
