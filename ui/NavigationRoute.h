#pragma once
// Where a navigation that is no page command may go: pages and frames load web
// addresses; the launcher's own page stays on the operator's hosts, and what leaves
// them opens in the desktop's browser; no other scheme reaches the system.
#include "platform/ui/Navigation.h"

#include <string>
#include <vector>

enum class NavigationRoute {
    Load,      // the control goes ahead
    Refuse,    // cancelled
    ToBrowser, // cancelled, and the address handed to the desktop's browser
};

struct NavigationRouting {
    NavigationRoute route = NavigationRoute::Load;
    // Why it does not load, in a few words for the log; empty for Load.
    std::wstring why;
};

// ownOrigins: the origins the launcher's page may show (the operator's, and that of the
// page the configuration names); ownPage: that page's address, which loads whatever
// its scheme (the operator chose it), as does whatever the launcher itself navigates to.
NavigationRouting RouteNavigation(const platform::ui::Navigation& navigation,
                                  const std::vector<std::wstring>& ownOrigins,
                                  const std::wstring& ownPage);

// Where a window the page asks for goes: script-made windows open in the control; web
// addresses in the desktop's browser; a page command's address (on any host) goes
// nowhere, since it may carry the player's login data out of the launcher.
NavigationRouting RouteNewWindow(const std::wstring& url, const std::wstring& commandOrigin);
