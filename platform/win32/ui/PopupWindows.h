#pragma once
// Windows the browser control opens by itself (the new windows a page's event handler
// leaves to it): a plain top-level window with a control of its own, whose navigations
// the launcher decides like those of its own view.
#include "platform/Win32Names.h"

#include "platform/ui/WebView.h"

#include <memory>
#include <oaidl.h>

namespace platform::ui {

// The new window's browser (one reference), or null when too many such windows are
// open already (a page that opens windows in a loop gets no more).
IDispatch* OpenPopupWindow(WebViewEvents* events, std::shared_ptr<bool> alive);

// How many such windows are open now.
int OpenPopupCount();

} // namespace platform::ui
