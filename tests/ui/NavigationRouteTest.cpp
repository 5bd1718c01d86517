#include "ui/NavigationRoute.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::Navigation;

const std::wstring kOrigin = L"http://games.example.com";
const std::wstring kPage = L"https://www.example.com/launcher/list.html";
const std::vector<std::wstring> kOwn = {kOrigin, L"https://www.example.com"};

TEST(NavigationRoute, WhereNavigationsGo) {
    const struct {
        const char* url;
        bool topLevel;
        const wchar_t* method;
        NavigationRoute route;
    } cases[] = {
        {"http://games.example.com/news.html", true, L"GET", NavigationRoute::Load},
        {"HTTP://GAMES.example.com:80/x", true, L"GET", NavigationRoute::Load},
        {"https://www.example.com/other.html", true, L"POST", NavigationRoute::Load},
        {"http://elsewhere.example/", true, L"GET", NavigationRoute::ToBrowser},
        {"https://games.example.com/", true, L"GET", NavigationRoute::ToBrowser},
        {"http://games.example.com:8080/", true, L"GET", NavigationRoute::ToBrowser},
        {"http://elsewhere.example/form", true, L"POST", NavigationRoute::Refuse},
        {"http:///nohost", true, L"GET", NavigationRoute::Refuse},
        // Frames and windows the control opened show what they like from the web.
        {"http://elsewhere.example/ad.html", false, L"GET", NavigationRoute::Load},
        {"http://elsewhere.example/form", false, L"POST", NavigationRoute::Load},
        // Nothing but web addresses, wherever.
        {"file:///C:/Windows/win.ini", true, L"GET", NavigationRoute::Refuse},
        {"file:///C:/Windows/win.ini", false, L"GET", NavigationRoute::Refuse},
        {"\\\\server\\share\\x.html", false, L"GET", NavigationRoute::Refuse},
        {"ms-settings:privacy", false, L"GET", NavigationRoute::Refuse},
        {"res://ieframe.dll/navcancl.htm", true, L"GET", NavigationRoute::Refuse},
        {"mk:@MSITStore:C:\\x.chm::/a.htm", false, L"GET", NavigationRoute::Refuse},
        {"ftp://127.0.0.1/x", false, L"GET", NavigationRoute::Refuse},
        {"steam://run/1", true, L"GET", NavigationRoute::Refuse},
        // Documents that load nothing from anywhere.
        {"about:blank", true, L"GET", NavigationRoute::Load},
        {"about:blank#x", false, L"GET", NavigationRoute::Load},
        {"about:srcdoc", false, L"GET", NavigationRoute::Load},
        {"about:config", false, L"GET", NavigationRoute::Refuse},
        {"javascript:void(0)", true, L"GET", NavigationRoute::Load},
        // The page the configuration names loads whatever its scheme.
        {"https://www.example.com/launcher/list.html", true, L"GET", NavigationRoute::Load},
    };
    for (const auto& c : cases) {
        Navigation navigation;
        navigation.url = std::wstring(c.url, c.url + std::char_traits<char>::length(c.url));
        navigation.topLevel = c.topLevel;
        navigation.method = c.method;
        const NavigationRouting routing = RouteNavigation(navigation, kOwn, kPage);
        EXPECT_EQ(routing.route, c.route) << c.url;
        EXPECT_EQ(routing.why.empty(), c.route == NavigationRoute::Load) << c.url;
    }
    Navigation own;
    own.url = L"file:///C:/launcher/page.html";
    own.topLevel = true;
    EXPECT_EQ(RouteNavigation(own, kOwn, own.url).route, NavigationRoute::Load);
    // However the control spells it, what the launcher itself asked for loads.
    own.url = L"file:///C:/launcher/page.html";
    EXPECT_EQ(RouteNavigation(own, kOwn, L"C:\\launcher\\page.html").route,
              NavigationRoute::Refuse);
    own.byLauncher = true;
    EXPECT_EQ(RouteNavigation(own, kOwn, L"C:\\launcher\\page.html").route, NavigationRoute::Load);
}

TEST(NavigationRoute, NewWindows) {
    const struct {
        const wchar_t* url;
        NavigationRoute route;
    } cases[] = {
        {L"javascript:window.open()", NavigationRoute::Load},
        {L"http://elsewhere.example/news.html", NavigationRoute::ToBrowser},
        {L"http://games.example.com/news.html", NavigationRoute::ToBrowser},
        // A command's query carries login data: never handed to another program.
        {L"http://games.example.com/zudar.php?user=a&key=secret", NavigationRoute::Refuse},
        {L"http://games.example.com/exit", NavigationRoute::Refuse},
        {L"http://elsewhere.example/zudar.php?user=a&key=secret", NavigationRoute::Refuse},
        {L"file:///C:/Windows/win.ini", NavigationRoute::Refuse},
        {L"steam://run/1", NavigationRoute::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteNewWindow(c.url, kOrigin).route, c.route) << c.url;
}

} // namespace
