#include "platform/ui/Dialog.h"

#include "platform/Messages.h"
#include "platform/ui/UiMessages.h"

// How a dialog is created, run modally, ended and how it answers its default messages:
// the same on every system; the window itself is the system's (CreateNative, ShowWindow,
// DestroyWindow, MoveWhileButtonHeld).
namespace platform::ui {

bool Dialog::Create(Dialog* owner) {
    if (!CreateNative(owner))
        return false;
    OnInitDialog();
    return true;
}

int Dialog::DoModal() {
    if (!CreateNative(nullptr))
        return -1;
    m_modal = true;
    const ScreenRect before = GetWindowRect();
    OnInitDialog();
    const ScreenRect after = GetWindowRect();
    // A dialog that did not place itself while it was set up opens in the middle.
    if (before.left == after.left && before.top == after.top)
        CenterWindow();
    ShowWindow(true);
    const int code = RunMessageLoop();
    m_modal = false;
    DestroyWindow();
    return code;
}

void Dialog::EndDialog(int result) {
    if (m_modal)
        PostQuitMessage(result);
    else
        ShowWindow(false);
}

bool Dialog::PreTranslateMessage(const MSG&) {
    return false;
}

intptr_t Dialog::WindowProc(uint32_t message, uintptr_t wParam, intptr_t) {
    switch (message) {
    case WM_CLOSE:
        OnCancel();
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_CLOSE)
            return WindowProc(WM_CLOSE, 0, 0);
        return 0;
    case WM_COMMAND:
        if (wParam == static_cast<uintptr_t>(IDOK))
            OnOK();
        else if (wParam == static_cast<uintptr_t>(IDCANCEL))
            OnCancel();
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION)
            MoveWhileButtonHeld();
        return 0;
    default:
        return 0;
    }
}

} // namespace platform::ui
