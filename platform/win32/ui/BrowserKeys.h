#pragma once
// The keys with which Internet Explorer's engine would act as a browser inside the
// launcher (reload, back and forward, open, new window, print, save, find, view
// source, its panes): the host takes them before the control sees them.
#include "platform/Win32Names.h"

namespace platform::ui {

struct KeyPress {
    UINT virtualKey = 0;
    bool control = false;
    bool alt = false;
    // The focus is in a text field or an editable element, where Backspace deletes.
    bool editing = false;
};

bool IsBrowserCommandKey(const KeyPress& key);

} // namespace platform::ui
