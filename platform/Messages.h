#pragma once
// Windows, posted messages, timers and the message loop, over one GLib main loop on
// the UI thread. PostMessage from any thread queues the call on the UI thread; it
// never runs the handler in place. A message to a window destroyed in the meantime is
// dropped.
#include "platform/Win32Names.h"
#include <cstdint>
#include <memory>

namespace platform {

constexpr uint32_t WM_TIMER = 0x0113;
constexpr uint32_t WM_USER = 0x0400;

class Window {
public:
    Window();
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The message map: every posted message and timer tick arrives here, on the UI thread.
    virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

    // The owned pop-up that the update engine posts to, found through the main window.
    virtual Window* OwnedPopup() { return nullptr; }

    // Shared liveness token; messages check it before delivery.
    std::shared_ptr<bool> Alive() const { return m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

// The application's main window: a process-wide pointer the worker reads.
void SetMainWindow(Window* window);
Window* GetMainWindow();

bool PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Timers tick as WM_TIMER with the id as wParam.
void SetTimer(Window* window, uintptr_t id, unsigned periodMs);
void KillTimer(Window* window, uintptr_t id);

// Runs the UI thread's loop until PostQuitMessage; returns its code.
int RunMessageLoop();
void PostQuitMessage(int code);
// Delivers what is queued now without blocking (tests and headless tools).
void PumpPendingMessages();

} // namespace platform
