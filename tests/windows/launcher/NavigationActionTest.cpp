// Windows only: what the WebBrowser control tells about a navigation becomes the same
// description the launcher's shared command rules read on every system.
#include "platform/win32/ui/NavigationAction.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::DescribeNavigation;
using platform::ui::NavigationFacts;
using platform::ui::WebOriginOf;

TEST(Win32NavigationAction, WebOrigins) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"http://127.0.0.1:8472/page.html?x=1#top", L"http://127.0.0.1:8472"},
        {L"HTTP://Example.COM:80/zudar.php", L"http://example.com"},
        {L"https://a.example:443", L"https://a.example"},
        {L"https://a.example:8443/", L"https://a.example:8443"},
        {L"http://user:secret@host.example:81/x", L"http://host.example:81"},
        {L"http://[::1]:8080/x", L"http://[::1]:8080"},
        {L"http://host.example?q", L"http://host.example"},
        {L"about:blank", L""},
        {L"file:///C:/game/page.html", L""},
        {L"javascript:alert(1)", L""},
        {L"http:///nohost", L""},
        {L"", L""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(WebOriginOf(url), origin) << std::string(url.begin(), url.end());
}

TEST(Win32NavigationAction, FramesSourcesAndMethods) {
    const std::wstring page = L"http://127.0.0.1:8472/page.html";
    const std::wstring frame = L"http://other.example/frame.html";
    struct Case {
        const char* what;
        NavigationFacts facts;
        bool mainFrame;
        std::wstring sourceOrigin;
        std::wstring method;
    };
    const Case cases[] = {
        {"the page navigates itself",
         {L"x", true, L"", page, L"", false},
         true,
         L"http://127.0.0.1:8472",
         L"GET"},
        {"with its own address as Referer",
         {L"x", true, L"_top", page + L"#a", L"Referer: " + page + L"\r\n", false},
         true,
         L"http://127.0.0.1:8472",
         L"GET"},
        {"a frame navigates the page (Referer)",
         {L"x", true, L"_top", page, L"referer:  " + frame + L"\r\n", false},
         false,
         L"http://other.example",
         L"GET"},
        {"a frame navigates itself",
         {L"x", false, L"", frame, L"", false},
         false,
         L"http://other.example",
         L"GET"},
        {"the page targets a named frame",
         {L"x", true, L"side", page, L"", false},
         false,
         L"http://127.0.0.1:8472",
         L"GET"},
        {"the page sends a form",
         {L"x", true, L"", page, L"", true},
         true,
         L"http://127.0.0.1:8472",
         L"POST"},
        {"the first navigation (no document)",
         {L"x", true, L"", L"", L"", false},
         true,
         L"",
         L"GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::ui::Navigation navigation = DescribeNavigation(c.facts);
        EXPECT_EQ(navigation.url, c.facts.url);
        EXPECT_EQ(navigation.mainFrame, c.mainFrame);
        EXPECT_EQ(navigation.sourceOrigin, c.sourceOrigin);
        EXPECT_EQ(navigation.method, c.method);
        EXPECT_EQ(navigation.start, platform::ui::NavigationStart::UserOrScript);
    }
}

} // namespace
