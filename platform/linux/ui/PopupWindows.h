#pragma once
// Windows the browser control opens by itself (the new windows a page's event handler
// leaves to it): a plain window with a web view related to the page's, whose
// navigations the launcher decides like those of its own view.
#include "platform/ui/WebView.h"

#include <gtk/gtk.h>
#include <memory>
#include <webkit2/webkit2.h>

namespace platform::ui {

// The new view, or null when too many such windows are open already (a page that
// opens windows in a loop gets no more).
GtkWidget* OpenPopupWindow(WebKitWebView* opener, WebViewEvents* events,
                           std::shared_ptr<bool> alive);

} // namespace platform::ui
