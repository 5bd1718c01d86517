#pragma once
// The launcher's description of a navigation, read from WebKit's navigation action.
#include "platform/ui/Navigation.h"

#include <webkit2/webkit2.h>

namespace platform::ui {

// view is the web view about to navigate (the launcher's or a window it opened).
Navigation DescribeNavigation(WebKitWebView* view, WebKitNavigationAction* action);

} // namespace platform::ui
