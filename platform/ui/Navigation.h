#pragma once
// What the browser control tells about a navigation it is about to make: enough for
// the launcher to decide whether the page may command it, the same on every system.
#include <string>

namespace platform::ui {

// How the navigation came about.
enum class NavigationStart {
    UserOrScript,    // a link, a form or a script of a document started it
    Redirect,        // a hop the server asked for while loading another address
    HistoryOrReload, // back, forward, reload or a form sent again
};

struct Navigation {
    // The address, as the control has normalised it.
    std::wstring url;
    // The view's top-level document is the one replaced; false for frames, and when the
    // control cannot tell.
    bool mainFrame = false;
    // The navigation replaces the launcher's own page (its view's top-level document),
    // whoever started it; false for frames, windows the control opened, and when the
    // control cannot tell.
    bool topLevel = false;
    // The launcher itself asked for it (WebView::Navigate), as far as the control tells.
    bool byLauncher = false;
    NavigationStart start = NavigationStart::UserOrScript;
    // scheme://host[:port] of the document that started it; empty when unknown.
    std::wstring sourceOrigin;
    // The request method, upper case ("GET", "POST").
    std::wstring method = L"GET";
};

} // namespace platform::ui
