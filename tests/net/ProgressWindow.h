#pragma once
// A main window whose owned pop-up records every message posted to it, standing in for
// the background window and the launcher during a test.
#include "platform/Messages.h"
#include "sys/WindowMessages.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct ProgressMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    bool operator==(const ProgressMessage&) const = default;
};

class ProgressWindow {
public:
    ProgressWindow() { Attach(); }
    ~ProgressWindow() { platform::SetMainWindow(nullptr); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    void Attach() {
        m_main.popup = &m_launcher;
        platform::SetMainWindow(&m_main);
    }
    void AttachWithoutPopup() {
        m_main.popup = nullptr;
        platform::SetMainWindow(&m_main);
    }
    void Detach() { platform::SetMainWindow(nullptr); }

    // Delivers what was posted (as the UI thread's loop would) and returns it all.
    std::vector<ProgressMessage> Delivered() {
        platform::PumpPendingMessages();
        return m_launcher.received;
    }

private:
    struct Launcher : platform::Window {
        intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
            received.push_back({message, wParam, lParam});
            return 0;
        }
        std::vector<ProgressMessage> received;
    };
    struct Main : platform::Window {
        intptr_t WindowProc(uint32_t, uintptr_t, intptr_t) override { return 0; }
        Window* OwnedPopup() override { return popup; }
        Window* popup = nullptr;
    };

    Launcher m_launcher;
    Main m_main;
};

} // namespace testsupport
