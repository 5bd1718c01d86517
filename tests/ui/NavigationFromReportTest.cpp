// What the WebBrowser control reports (the frame it navigates, the documents of the
// view) becomes the description the shared command rules read: only a top-level
// navigation of a view whose every document is the page's own origin counts as the
// page's own.
#include "ui/NavigationFromReport.h"

#include "ui/PageCommandSource.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::ReportedNavigation;
using platform::ui::ViewDocuments;

const std::wstring kOrigin = L"http://127.0.0.1:8472";
const std::wstring kPage = kOrigin + L"/page.html";
const std::wstring kForeign = L"http://other.example/frame.html";

// The operator's page, alone in the launcher's view, navigates itself to a command.
ReportedNavigation FromThePage() {
    ReportedNavigation report;
    report.url = kOrigin + L"/zudar.php?gamedata=x";
    report.inLauncherView = true;
    report.navigatesTopBrowser = true;
    report.frameDocumentUrl = kPage;
    report.view.topDocumentUrl = kPage;
    return report;
}

TEST(NavigationFromReport, ReportedEventsAndTheirCommands) {
    const struct {
        const char* what;
        void (*change)(ReportedNavigation&);
        bool topLevel;
        bool commands;
    } cases[] = {
        {"the page navigates itself", [](ReportedNavigation&) {}, true, true},
        {"with _top as target", [](ReportedNavigation& r) { r.targetFrameName = L"_TOP"; }, true,
         true},
        {"beside a frame of its own origin",
         [](ReportedNavigation& r) { r.view.frameUrls = {kOrigin + L"/news.html"}; }, true, true},
        // A foreign frame setting top.location looks exactly like the page's own navigation.
        {"beside a frame of another origin",
         [](ReportedNavigation& r) {
             r.view.frameUrls = {kOrigin + L"/a", kForeign};
         },
         true, false},
        {"beside a frame of another port",
         [](ReportedNavigation& r) { r.view.frameUrls = {L"http://127.0.0.1:9/x"}; }, true, false},
        {"beside an empty frame",
         [](ReportedNavigation& r) { r.view.frameUrls = {L"about:blank"}; }, true, false},
        {"beside a frame not yet showing anything",
         [](ReportedNavigation& r) { r.view.frameUrls = {L""}; }, true, false},
        {"beside frames that could not be listed",
         [](ReportedNavigation& r) { r.view.framesComplete = false; }, true, false},
        {"while a window the control opened is open",
         [](ReportedNavigation& r) { r.view.openWindows = 1; }, true, false},
        {"a frame navigates itself",
         [](ReportedNavigation& r) {
             r.navigatesTopBrowser = false;
             r.frameDocumentUrl = kOrigin + L"/own-frame.html";
         },
         false, false},
        {"the page targets a named frame",
         [](ReportedNavigation& r) { r.targetFrameName = L"side"; }, false, false},
        {"in a window the control opened", [](ReportedNavigation& r) { r.inLauncherView = false; },
         false, false},
        {"the page sends a form", [](ReportedNavigation& r) { r.hasPostData = true; }, true, false},
        {"a page of another origin in the view",
         [](ReportedNavigation& r) { r.view.topDocumentUrl = r.frameDocumentUrl = kForeign; }, true,
         false},
        {"before the first document",
         [](ReportedNavigation& r) { r.view.topDocumentUrl = r.frameDocumentUrl = L""; }, true,
         false},
        {"a local document in the view",
         [](ReportedNavigation& r) {
             r.view.topDocumentUrl = r.frameDocumentUrl = L"file:///C:/page.html";
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReportedNavigation report = FromThePage();
        c.change(report);
        const platform::ui::Navigation navigation = NavigationFromReport(report);
        EXPECT_EQ(navigation.url, report.url);
        EXPECT_EQ(navigation.topLevel, c.topLevel);
        EXPECT_EQ(navigation.method, report.hasPostData ? L"POST" : L"GET");
        EXPECT_EQ(WhyCommandRefused(navigation, kOrigin).empty(), c.commands);
        EXPECT_FALSE(navigation.byLauncher);
    }
    // The launcher's own navigation is its own only where it replaces the page.
    ReportedNavigation own = FromThePage();
    own.byLauncher = true;
    EXPECT_TRUE(NavigationFromReport(own).byLauncher);
    own.navigatesTopBrowser = false;
    EXPECT_FALSE(NavigationFromReport(own).byLauncher);
}

TEST(NavigationFromReport, HostObjectOnlyForTheOperatorsPageAlone) {
    const struct {
        const char* what;
        ViewDocuments view;
        bool allowed;
    } cases[] = {
        {"the operator's page", {kPage, {}, true, 0}, true},
        {"with a frame of its own", {kPage, {kOrigin + L"/f"}, true, 0}, true},
        {"with a foreign frame", {kPage, {kForeign}, true, 0}, false},
        {"with unlisted frames", {kPage, {}, false, 0}, false},
        {"with a window open", {kPage, {}, true, 2}, false},
        {"another site's page", {kForeign, {}, true, 0}, false},
        {"no page yet", {L"", {}, true, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayUseHostObject(c.view, kOrigin), c.allowed) << c.what;
    EXPECT_FALSE(MayUseHostObject(ViewDocuments{kPage, {}, true, 0}, L""));
}

} // namespace
