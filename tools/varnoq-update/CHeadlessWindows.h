#pragma once
// The windows of varnoq-update: a main window that owns the pop-up the engine posts to,
// and ends the message loop when the worker is done.
#include "ProgressDisplay.h"
#include "platform/Messages.h"

#include <deque>
#include <mutex>
#include <string>

// Posted to the main window by the worker after the run.
constexpr uint32_t WM_WORKER_DONE = platform::WM_USER + 100;

class CProgressPopup : public platform::Window {
public:
    explicit CProgressPopup(ProgressDisplay& display) : m_display(display) {}
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // Called on the worker as it posts: the file being fetched at that moment is the
    // one the message speaks of. By the time the message is handled the worker may be
    // fetching the next one.
    void NoteFileAtPost();

private:
    std::wstring TakeFileOfMessage();

    ProgressDisplay& m_display;
    std::mutex m_mutex;
    std::deque<std::wstring> m_filesAtPost; // one per posted message, in posting order
    std::wstring m_path;                    // the file of the latest progress message
    std::string m_hostPath;                 // and its host form
};

class CHeadlessMainWindow : public platform::Window {
public:
    explicit CHeadlessMainWindow(ProgressDisplay& display);
    ~CHeadlessMainWindow() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // The engine asks for the pop-up on the worker each time it posts to it.
    platform::Window* OwnedPopup() override {
        m_popup.NoteFileAtPost();
        return &m_popup;
    }

private:
    ProgressDisplay& m_display;
    CProgressPopup m_popup;
};
