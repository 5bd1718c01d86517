#include "ui/PageCommandSource.h"

using platform::ui::Navigation;
using platform::ui::NavigationStart;

std::wstring WhyCommandRefused(const Navigation& navigation, const std::wstring& operatorOrigin) {
    if (navigation.start == NavigationStart::Redirect)
        return L"a redirect hop";
    if (navigation.start == NavigationStart::HistoryOrReload)
        return L"a history step or reload";
    // A command carries its data in the address; a form sent to it is another site's
    // way of making the launcher act.
    if (navigation.method != L"GET")
        return L"method " + navigation.method;
    if (navigation.sourceOrigin.empty())
        return L"started by an unknown document";
    if (navigation.sourceOrigin != operatorOrigin)
        return L"started by " + navigation.sourceOrigin;
    if (!navigation.mainFrame)
        return L"not the page's top-level document";
    return std::wstring();
}
