#pragma once
// A machine of its own for each test: profile (drive C: on Linux), temporary folder,
// registry and extra drives all inside one fresh host folder, so no test touches the
// real user's files. On Windows the profile and temporary folder are set the same way
// and the registry is a fresh key of its own (the drives are the system's).
// Header-only, shared by the test programs of sys/ and app/.
#include "platform/MessageBox.h"
#include "tests/support/TempDir.h"
#include "tests/support/Win32TestMachine.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// The profile's variable, and host folders in the form the system's programs are given.
#ifdef _WIN32
constexpr const char* kProfileVariable = "USERPROFILE";
inline std::string SystemForm(const std::string& path) {
    return WindowsForm(path);
}
#else
constexpr const char* kProfileVariable = "HOME";
inline std::string SystemForm(const std::string& path) {
    return path;
}
#endif

class Sandbox {
public:
    explicit Sandbox(const std::string& drives = "", const std::string& homeName = "home")
        : m_home(Made(m_dir / homeName)), m_tmp(Made(m_dir / "tmp")),
          m_homeScope(kProfileVariable, SystemForm(m_home)), m_tmpScope("TMP", SystemForm(m_tmp)) {
        SetDrives(drives);
    }

    // Host path inside the sandbox.
    std::string operator/(const std::string& relative) const { return m_dir / relative; }
    const std::string& Home() const { return m_home; } // drive C: on Linux
    const std::string& Tmp() const { return m_tmp; }

    // VARNOQ_DRIVES for the rest of the test; "" leaves only C:. On Windows the drives
    // are the system's own: none can be added.
    void SetDrives(const std::string& drives) {
#ifdef _WIN32
        if (!drives.empty())
            ADD_FAILURE() << "the stand-in's drives cannot be set on Windows";
#else
        m_drivesScope.reset();
        m_drivesScope = std::make_unique<EnvScope>("VARNOQ_DRIVES", drives, drives.empty());
#endif
    }

    static std::string Made(const std::string& path) {
        std::filesystem::create_directories(path);
        return path;
    }

private:
    TempDir m_dir;
    std::string m_home;
    std::string m_tmp;
    EnvScope m_homeScope;
    EnvScope m_tmpScope;
#ifdef _WIN32
    RegistryOverride m_registry;
#else
    std::string m_registry = Made(m_dir / "registry");
    EnvScope m_registryScope{"VARNOQ_REGISTRY", m_registry};
    std::unique_ptr<EnvScope> m_drivesScope;
#endif
};

// Records every message box instead of answering it from the environment.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = platform::kIdYes)
        : m_noEnvironmentAnswer("VARNOQ_MESSAGEBOX", "", true) {
        platform::SetMessageBoxPresenter([this, answer](const platform::MessageBoxRequest& r) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_boxes.push_back(r);
            return r.buttons == platform::MessageBoxButtons::Ok ? platform::kIdOk : answer;
        });
    }
    ~MessageBoxRecorder() { platform::SetMessageBoxPresenter(nullptr); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<platform::MessageBoxRequest> Boxes() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_boxes;
    }
    std::vector<std::wstring> Texts() {
        std::vector<std::wstring> texts;
        for (const auto& box : Boxes())
            texts.push_back(box.text);
        return texts;
    }

private:
    EnvScope m_noEnvironmentAnswer;
    std::mutex m_lock;
    std::vector<platform::MessageBoxRequest> m_boxes;
};

} // namespace testsupport
