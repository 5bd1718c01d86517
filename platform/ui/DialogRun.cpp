#include "platform/ui/Dialog.h"

#include "platform/Messages.h"

// How a dialog is created, run modally and ended: the same on every system; the window
// itself is the system's (CreateNative, ShowWindow, DestroyWindow).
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

} // namespace platform::ui
