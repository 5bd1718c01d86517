#pragma once
// What a browser control of the hosted kind (the WebBrowser control) tells about its
// view and a navigation it is about to make, fact by fact. The launcher draws every
// conclusion from these itself (ui/NavigationFromReport.h), the same on every system.
#include <string>
#include <vector>

namespace platform::ui {

// The documents of the launcher's view at one moment.
struct ViewDocuments {
    // The address the view's top-level document shows; empty before the first one.
    std::wstring topDocumentUrl;
    // The address of every frame inside it, frames of frames included, as the host sees
    // them (whatever their origin).
    std::vector<std::wstring> frameUrls;
    // False when the frames could not all be listed.
    bool framesComplete = true;
    // Windows the control opened for the view's pages that are still open.
    int openWindows = 0;
};

struct ReportedNavigation {
    // The address, as the control has normalised it.
    std::wstring url;
    // In the launcher's own view; false in a window the control opened.
    bool inLauncherView = false;
    // The browser object the event names is the view's top-level one (not a frame's).
    bool navigatesTopBrowser = false;
    // The target frame name the event carries ("_top", a frame's name, or empty).
    std::wstring targetFrameName;
    // Reported while the launcher's own Navigate call was under way.
    bool byLauncher = false;
    // The request carries data (a form sent with POST).
    bool hasPostData = false;
    // The address the navigated frame (or the top-level browser) shows now.
    std::wstring frameDocumentUrl;
    ViewDocuments view;
};

} // namespace platform::ui
