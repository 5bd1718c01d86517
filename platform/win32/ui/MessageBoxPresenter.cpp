// Message boxes as the system's modal boxes. On the UI thread a box belongs to the
// program's active window, which it disables while it is open; from another thread it
// is shown by that thread, which waits for the answer, above the program's windows.
#include "platform/MessageBox.h"
#include "platform/Win32Names.h"
#include "platform/ui/Windowing.h"

#include <atomic>

namespace platform::ui {

namespace {

std::atomic<DWORD> g_uiThread{0};

int Present(const MessageBoxRequest& request) {
    const bool onUiThread = ::GetCurrentThreadId() == g_uiThread;
    HWND owner = onUiThread ? ::GetActiveWindow() : nullptr;
    UINT type = MB_SETFOREGROUND;
    type |= owner ? MB_APPLMODAL : (MB_TASKMODAL | MB_TOPMOST);
    if (request.buttons == MessageBoxButtons::Ok)
        type |= MB_OK | MB_ICONWARNING;
    else
        type |= MB_YESNO | MB_ICONQUESTION | (request.defaultNo ? MB_DEFBUTTON2 : 0);
    const int answer =
        ::MessageBoxW(owner, request.text.c_str(),
                      request.caption.empty() ? nullptr : request.caption.c_str(), type);
    if (request.buttons == MessageBoxButtons::Ok)
        return kIdOk;
    return answer == IDYES ? kIdYes : kIdNo;
}

} // namespace

void InstallMessageBoxPresenter() {
    if (!WindowingAvailable())
        return;
    g_uiThread = ::GetCurrentThreadId();
    SetMessageBoxPresenter(Present);
}

} // namespace platform::ui
