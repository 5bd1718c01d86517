#pragma once
// A machine of its own for each test: profile (drive C:), temporary folder, registry
// and extra drives all inside one fresh host folder, so no test touches the real
// user's files. Header-only, shared by the test programs of sys/ and app/.
#include "platform/MessageBox.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class Sandbox {
public:
    explicit Sandbox(const std::string& drives = "", const std::string& homeName = "home")
        : m_home(Made(m_dir / homeName)), m_tmp(Made(m_dir / "tmp")),
          m_registry(Made(m_dir / "registry")), m_homeScope("HOME", m_home),
          m_tmpScope("TMP", m_tmp), m_registryScope("VARNOQ_REGISTRY", m_registry) {
        SetDrives(drives);
    }

    // Host path inside the sandbox.
    std::string operator/(const std::string& relative) const { return m_dir / relative; }
    const std::string& Home() const { return m_home; } // drive C:
    const std::string& Tmp() const { return m_tmp; }
    const std::string& Registry() const { return m_registry; }

    // VARNOQ_DRIVES for the rest of the test; "" leaves only C:.
    void SetDrives(const std::string& drives) {
        m_drivesScope.reset();
        m_drivesScope = std::make_unique<EnvScope>("VARNOQ_DRIVES", drives, drives.empty());
    }

    static std::string Made(const std::string& path) {
        std::filesystem::create_directories(path);
        return path;
    }

private:
    TempDir m_dir;
    std::string m_home;
    std::string m_tmp;
    std::string m_registry;
    EnvScope m_homeScope;
    EnvScope m_tmpScope;
    EnvScope m_registryScope;
    std::unique_ptr<EnvScope> m_drivesScope;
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
