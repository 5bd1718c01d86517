#pragma once
// The windows of varnoq-update: a main window that owns the pop-up the engine posts to,
// and ends the message loop when the worker is done.
#include "ProgressDisplay.h"
#include "platform/Messages.h"

#include <string>

// Posted to the main window by the worker after the run.
constexpr uint32_t WM_WORKER_DONE = platform::WM_USER + 100;

class CProgressPopup : public platform::Window {
public:
    explicit CProgressPopup(ProgressDisplay& display) : m_display(display) {}
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    ProgressDisplay& m_display;
    std::wstring m_path;    // CurrentDownload's path at the latest progress message
    std::string m_hostPath; // and its host form
};

class CHeadlessMainWindow : public platform::Window {
public:
    CHeadlessMainWindow(ProgressDisplay& display, bool tick);
    ~CHeadlessMainWindow() override;
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    platform::Window* OwnedPopup() override { return &m_popup; }

private:
    ProgressDisplay& m_display;
    CProgressPopup m_popup;
    bool m_tick;
};
