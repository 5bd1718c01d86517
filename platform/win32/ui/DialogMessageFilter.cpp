#include "platform/win32/ui/NativeTypes.h"

#include "platform/Messages.h"
#include "platform/win32/MessageFilter.h"
#include "platform/win32/ui/BrowserHost.h"

namespace platform::ui {

namespace {

// The dialog a message is for: a dialog's window or control, or the message-only window
// that posted messages of a dialog go to.
Dialog* DialogOfMessage(HWND hwnd) {
    if (Dialog* dialog = DialogOfWindow(hwnd))
        return dialog;
    return dynamic_cast<Dialog*>(WindowOfMessageHandle(hwnd));
}

bool FilterMessage(::MSG* msg) {
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSCOMMAND) {
        Dialog* dialog = DialogOfMessage(msg->hwnd);
        MSG message;
        message.message = msg->message;
        message.wParam = msg->wParam;
        message.lParam = msg->lParam;
        if (dialog && dialog->PreTranslateMessage(message))
            return true;
    }
    // Keys inside the hosted page go to the control first (Tab, Enter, its shortcuts).
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST)
        if (BrowserHost* host = BrowserHostOfWindow(msg->hwnd))
            return host->TranslateKey(msg);
    return false;
}

} // namespace

void InstallDialogMessageFilter() {
    SetMessageFilter(FilterMessage);
}

} // namespace platform::ui
