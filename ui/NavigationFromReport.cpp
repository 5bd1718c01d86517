#include "ui/NavigationFromReport.h"

#include "ui/WebOrigin.h"

#include <cwctype>

using platform::ui::Navigation;
using platform::ui::NavigationStart;
using platform::ui::ReportedNavigation;
using platform::ui::ViewDocuments;

namespace {

// A target name of the starting document other than its own window sends the
// navigation into another frame (or a new window).
bool TargetsOwnWindow(const std::wstring& target) {
    std::wstring name = target;
    for (wchar_t& c : name)
        c = static_cast<wchar_t>(std::towlower(c));
    return name.empty() || name == L"_self" || name == L"_top" || name == L"_parent";
}

} // namespace

bool OnlyTopDocumentReachesView(const ViewDocuments& view) {
    const std::wstring origin = WebOriginOf(view.topDocumentUrl);
    if (origin.empty() || !view.framesComplete || view.openWindows > 0)
        return false;
    // A frame without a web address (about:blank, a page written by script) belongs to
    // whoever wrote it: it counts as another origin.
    for (const std::wstring& frame : view.frameUrls)
        if (WebOriginOf(frame) != origin)
            return false;
    return true;
}

Navigation NavigationFromReport(const ReportedNavigation& report) {
    Navigation navigation;
    navigation.url = report.url;
    navigation.method = report.hasPostData ? L"POST" : L"GET";
    // The control asks for neither redirect hops nor history steps apart from others.
    navigation.start = NavigationStart::UserOrScript;
    navigation.topLevel = report.inLauncherView && report.navigatesTopBrowser &&
                          TargetsOwnWindow(report.targetFrameName);
    navigation.byLauncher = navigation.topLevel && report.byLauncher;
    // A frame's navigation may have been started by any document that reaches the frame:
    // its source stays unknown.
    if (navigation.topLevel && OnlyTopDocumentReachesView(report.view)) {
        navigation.mainFrame = true;
        navigation.sourceOrigin = WebOriginOf(report.view.topDocumentUrl);
    }
    return navigation;
}

bool MayUseHostObject(const ViewDocuments& view, const std::wstring& operatorOrigin) {
    return !operatorOrigin.empty() && WebOriginOf(view.topDocumentUrl) == operatorOrigin &&
           OnlyTopDocumentReachesView(view);
}
