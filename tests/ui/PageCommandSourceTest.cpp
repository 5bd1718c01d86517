/*
 * Checks which navigations may give the launcher a command. An empty answer from WhyCommandRefused
 * means the command is obeyed, any other text is the reason for refusing it.
 */
#include "ui/PageCommandSource.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::Navigation;
using platform::ui::NavigationStart;

const std::wstring kOrigin = L"http://games.example.com";

// A navigation that meets every condition. Each case below changes a single field of it, so a
// refusal can be put down to that field.
Navigation FromOperatorPage() {
    Navigation navigation;
    navigation.url = kOrigin + L"/exit";
    navigation.mainFrame = true;
    navigation.start = NavigationStart::UserOrScript;
    // Origins must be equal in scheme, host and port, and an unknown origin is refused like a
    // foreign one.
    navigation.sourceOrigin = kOrigin;
    navigation.method = L"GET";
    return navigation;
}

TEST(PageCommandSource, OnlyTheOperatorsTopLevelPageCommands) {
    const struct {
        const char* name;
        void (*change)(Navigation&);
        bool obeyed;
    } cases[] = {
        {"operator page", [](Navigation&) {}, true},
        {"sub-frame", [](Navigation& n) { n.mainFrame = false; }, false},
        {"redirect hop", [](Navigation& n) { n.start = NavigationStart::Redirect; }, false},
        {"reload", [](Navigation& n) { n.start = NavigationStart::HistoryOrReload; }, false},
        {"other origin", [](Navigation& n) { n.sourceOrigin = L"http://evil.example"; }, false},
        {"other port", [](Navigation& n) { n.sourceOrigin = kOrigin + L":8080"; }, false},
        {"other scheme", [](Navigation& n) { n.sourceOrigin = L"https://games.example.com"; },
         false},
        {"unknown source", [](Navigation& n) { n.sourceOrigin.clear(); }, false},
        {"form post", [](Navigation& n) { n.method = L"POST"; }, false},
        {"head", [](Navigation& n) { n.method = L"HEAD"; }, false},
    };
    for (const auto& c : cases) {
        // Built anew for each case, or one case's change would carry over into the next.
        Navigation navigation = FromOperatorPage();
        c.change(navigation);
        const std::wstring why = WhyCommandRefused(navigation, kOrigin);
        EXPECT_EQ(why.empty(), c.obeyed) << c.name;
    }
}

} // namespace
