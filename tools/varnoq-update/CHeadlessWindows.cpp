#include "CHeadlessWindows.h"

#include "net/CurrentDownload.h"
#include "net/TransferRetry.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "sys/WindowMessages.h"

namespace {
constexpr uintptr_t kRedrawTimer = 1;
}

void CProgressPopup::NoteFileAtPost() {
    std::wstring path = CurrentDownload::GetPath();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_filesAtPost.push_back(std::move(path));
}

std::wstring CProgressPopup::TakeFileOfMessage() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_filesAtPost.empty())
        return CurrentDownload::GetPath();
    std::wstring path = std::move(m_filesAtPost.front());
    m_filesAtPost.pop_front();
    return path;
}

intptr_t CProgressPopup::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != WM_UPDATE_PROGRESS && message != WM_UPDATE_FINISHED &&
        message != WM_UPDATE_WAITING)
        return 0;
    const std::wstring path = TakeFileOfMessage();
    if (message == WM_UPDATE_WAITING) {
        // Once a pause, not once a second of it.
        if (lParam == 1)
            m_display.PrintLine("varnoq-update: " +
                                platform::ToUtf8(BusyHostText(std::chrono::seconds(wParam))));
        return 0;
    }
    if (message == WM_UPDATE_PROGRESS) {
        // A transfer posts many messages; its path is looked up on the disk once.
        if (path != m_path) {
            m_path = path;
            m_hostPath = platform::ToHostPath(path);
        }
        m_display.OnProgress(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam),
                             m_hostPath);
    } else if (message == WM_UPDATE_FINISHED) {
        m_display.OnUpdateFinished();
    }
    return 0;
}

CHeadlessMainWindow::CHeadlessMainWindow(ProgressDisplay& display, bool tick)
    : m_display(display), m_popup(display), m_tick(tick) {
    // On a terminal the bar is redrawn while a transfer stalls, so its rate falls.
    if (m_tick)
        platform::SetTimer(this, kRedrawTimer, 250);
}

CHeadlessMainWindow::~CHeadlessMainWindow() {
    if (m_tick)
        platform::KillTimer(this, kRedrawTimer);
}

intptr_t CHeadlessMainWindow::WindowProc(uint32_t message, uintptr_t, intptr_t) {
    if (message == platform::WM_TIMER)
        m_display.OnTick();
    else if (message == WM_WORKER_DONE)
        platform::PostQuitMessage(0);
    return 0;
}
