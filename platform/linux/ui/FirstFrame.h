#pragma once
// Work that waits until a window has been seen: its first frame drawn, or, for a window
// with nothing to draw, its mapping. The launcher's picture is shown before the web view
// and its processes are set up.
#include "platform/linux/ui/NativeTypes.h"

#include <functional>

namespace platform::ui {

// Watches the window's first frame; called once when the window is created.
void WatchFirstFrame(Dialog::Native& window);
// Runs task from the main loop once window has shown its first frame (at the next turn
// of the loop when it already has). Dropped when the window goes first.
void AfterFirstFrame(Dialog::Native& window, std::function<void()> task);

} // namespace platform::ui
