#pragma once
// Hands every navigation of a web view to the launcher's events before it happens
// (BeforeNavigate2): the launcher's own view and the windows it opens alike.
#include "platform/ui/WebView.h"

#include <memory>
#include <webkit2/webkit2.h>

namespace platform::ui {

// While *alive is true, events decides each navigation of view; afterwards every
// navigation is cancelled (the launcher is gone, nothing more is loaded).
void ConnectNavigationPolicy(WebKitWebView* view, WebViewEvents* events,
                             std::shared_ptr<bool> alive);

} // namespace platform::ui
