#pragma once
// Windows only: the window half of the layer looks at each message of the UI thread's
// loop before it is dispatched (key presses for the dialogs and the hosted page, posted
// system commands). True from the filter means the message was handled.
#include "platform/Win32Names.h"

namespace platform {

using MessageFilter = bool (*)(::MSG* msg);
void SetMessageFilter(MessageFilter filter);

// The Window whose message-only system window hwnd is; null for any other window.
class Window;
Window* WindowOfMessageHandle(HWND hwnd);

} // namespace platform
