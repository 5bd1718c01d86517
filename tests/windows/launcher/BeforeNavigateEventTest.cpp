// Windows only: BeforeNavigate2 events with their arguments as the WebBrowser control
// hands them to its sink (last first; the address, target, body and headers as
// variants by reference; Cancel a VARIANT_BOOL by reference), read by the Windows layer
// and decided by the launcher's shared rules.
#include "platform/win32/ui/EventArguments.h"

#include "tests/windows/launcher/TestDispatch.h"
#include "ui/NavigationFromReport.h"
#include "ui/NavigationRoute.h"
#include "ui/PageCommandSource.h"
#include "ui/PageCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <oleauto.h>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;

// A browser object of the view (the control or a frame's), as the event names it.
class BrowserObject final : public TestDispatch {};

// The seven arguments of one event, owned for its lifetime.
class BeforeNavigate2Event {
public:
    BeforeNavigate2Event(IDispatch* browser, const std::wstring& url, const std::wstring& target,
                         const std::string& body) {
        for (VARIANT* value : {&m_url, &m_flags, &m_target, &m_body, &m_headers, &m_args[0]})
            ::VariantInit(value);
        for (VARIANT& arg : m_args)
            ::VariantInit(&arg);
        V_VT(&m_url) = VT_BSTR;
        V_BSTR(&m_url) = ::SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
        V_VT(&m_flags) = VT_I4;
        V_VT(&m_target) = VT_BSTR;
        V_BSTR(&m_target) = ::SysAllocStringLen(target.data(), static_cast<UINT>(target.size()));
        // A request without a body comes as an empty variant, one with a body as bytes.
        if (!body.empty()) {
            SAFEARRAY* bytes = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(body.size()));
            void* data = nullptr;
            ::SafeArrayAccessData(bytes, &data);
            std::memcpy(data, body.data(), body.size());
            ::SafeArrayUnaccessData(bytes);
            V_VT(&m_body) = VT_ARRAY | VT_UI1;
            V_ARRAY(&m_body) = bytes;
        }
        V_VT(&m_headers) = VT_BSTR;
        V_BSTR(&m_headers) = ::SysAllocString(L"");
        // Last first: Cancel, Headers, PostData, TargetFrameName, Flags, URL, pDisp.
        V_VT(&m_args[0]) = VT_BYREF | VT_BOOL;
        V_BOOLREF(&m_args[0]) = &m_cancel;
        VARIANT* byReference[] = {&m_headers, &m_body, &m_target, &m_flags, &m_url};
        for (int i = 0; i < 5; ++i) {
            V_VT(&m_args[i + 1]) = VT_BYREF | VT_VARIANT;
            V_VARIANTREF(&m_args[i + 1]) = byReference[i];
        }
        V_VT(&m_args[6]) = VT_DISPATCH;
        V_DISPATCH(&m_args[6]) = browser;
        m_params.rgvarg = m_args;
        m_params.cArgs = 7;
    }
    ~BeforeNavigate2Event() {
        for (VARIANT* value : {&m_url, &m_flags, &m_target, &m_body, &m_headers})
            ::VariantClear(value);
    }
    BeforeNavigate2Event(const BeforeNavigate2Event&) = delete;
    BeforeNavigate2Event& operator=(const BeforeNavigate2Event&) = delete;

    DISPPARAMS& Params() { return m_params; }
    VARIANT& Cancel() { return m_args[0]; }
    bool Cancelled() const { return m_cancel != VARIANT_FALSE; }

private:
    VARIANT m_url, m_flags, m_target, m_body, m_headers;
    VARIANT m_args[7];
    VARIANT_BOOL m_cancel = VARIANT_FALSE;
    DISPPARAMS m_params{};
};

const std::wstring kOrigin = L"http://127.0.0.1:8470";
const std::wstring kPage = kOrigin + L"/page.html";

enum class Outcome { Command, CommandRefused, Load, Refuse, ToBrowser };

TEST(BeforeNavigateEvent, DecisionsForReportedEvents) {
    BrowserObject top;
    BrowserObject frame;
    const std::wstring start = kOrigin + L"/zudar.php?x=1&gamedata=abc";
    const struct {
        const char* what;
        IDispatch* browser;
        std::wstring url;
        std::wstring target;
        std::string body;
        std::vector<std::wstring> frames;
        int openWindows;
        Outcome outcome;
    } cases[] = {
        {"the page starts the game", &top, start, L"", "", {}, 0, Outcome::Command},
        {"beside its own frame",
         &top,
         start,
         L"_top",
         "",
         {kOrigin + L"/news"},
         0,
         Outcome::Command},
        {"a foreign frame sets top.location",
         &top,
         start,
         L"",
         "",
         {L"http://evil.example/f"},
         0,
         Outcome::CommandRefused},
        {"an empty frame is there",
         &top,
         start,
         L"",
         "",
         {L"about:blank"},
         0,
         Outcome::CommandRefused},
        {"a window the page opened sets opener.location",
         &top,
         start,
         L"",
         "",
         {},
         1,
         Outcome::CommandRefused},
        {"a frame navigates itself",
         &frame,
         start,
         L"",
         "",
         {kOrigin + L"/own"},
         0,
         Outcome::CommandRefused},
        {"a form sent to the game start",
         &top,
         start,
         L"",
         "user=x",
         {},
         0,
         Outcome::CommandRefused},
        {"the page targets a frame",
         &top,
         kOrigin + L"/exit",
         L"side",
         "",
         {},
         0,
         Outcome::CommandRefused},
        {"the page loads its own news",
         &top,
         kOrigin + L"/news.html",
         L"",
         "",
         {},
         0,
         Outcome::Load},
        {"the page links elsewhere",
         &top,
         L"http://shop.example/",
         L"",
         "",
         {},
         0,
         Outcome::ToBrowser},
        {"a foreign frame sends the page elsewhere",
         &top,
         L"http://evil.example/",
         L"_top",
         "",
         {L"http://evil.example/f"},
         0,
         Outcome::ToBrowser},
        {"a form sent elsewhere",
         &top,
         L"http://shop.example/buy",
         L"",
         "a=1",
         {},
         0,
         Outcome::Refuse},
        {"a frame loads an advert", &frame, L"http://ads.example/", L"", "", {}, 0, Outcome::Load},
        {"a local file", &top, L"file:///C:/Windows/win.ini", L"", "", {}, 0, Outcome::Refuse},
        {"a frame opens a program's protocol",
         &frame,
         L"ms-settings:",
         L"",
         "",
         {},
         0,
         Outcome::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BeforeNavigate2Event event(c.browser, c.url, c.target, c.body);
        ReportedNavigation report;
        ASSERT_TRUE(ReadBeforeNavigate2(event.Params(), &top, report));
        EXPECT_EQ(report.url, c.url);
        EXPECT_EQ(report.navigatesTopBrowser, c.browser == &top);
        EXPECT_EQ(report.targetFrameName, c.target);
        EXPECT_EQ(report.hasPostData, !c.body.empty());
        EXPECT_FALSE(IsCancelled(event.Cancel()));
        report.inLauncherView = true;
        report.view.topDocumentUrl = kPage;
        report.view.frameUrls = c.frames;
        report.view.openWindows = c.openWindows;
        const Navigation navigation = NavigationFromReport(report);
        Outcome outcome;
        if (MatchPageCommand(navigation.url, kOrigin) != PageCommand::None) {
            outcome = WhyCommandRefused(navigation, kOrigin).empty() ? Outcome::Command
                                                                     : Outcome::CommandRefused;
        } else {
            const NavigationRoute route = RouteNavigation(navigation, {kOrigin}, kPage).route;
            outcome = route == NavigationRoute::Load     ? Outcome::Load
                      : route == NavigationRoute::Refuse ? Outcome::Refuse
                                                         : Outcome::ToBrowser;
        }
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(c.outcome));
        SetCancel(event.Cancel(), outcome != Outcome::Load);
        EXPECT_EQ(event.Cancelled(), outcome != Outcome::Load);
    }
}

TEST(BeforeNavigateEvent, ShortOrOddArgumentsReadAsNothing) {
    DISPPARAMS none{};
    ReportedNavigation report;
    EXPECT_FALSE(ReadBeforeNavigate2(none, nullptr, report));
    VARIANT args[7];
    for (VARIANT& arg : args)
        ::VariantInit(&arg);
    V_VT(&args[5]) = VT_I4; // an address that is no text
    DISPPARAMS odd{args, nullptr, 7, 0};
    ASSERT_TRUE(ReadBeforeNavigate2(odd, nullptr, report));
    EXPECT_TRUE(report.url.empty());
    EXPECT_FALSE(report.navigatesTopBrowser);
    EXPECT_FALSE(report.hasPostData);
    EXPECT_FALSE(IsCancelled(args[0]));
    SetCancel(args[0], true); // not a reference: left alone
    EXPECT_EQ(V_VT(&args[0]), VT_EMPTY);
}

} // namespace
