#include "ui/NavigationRoute.h"

#include "ui/PageCommands.h"
#include "ui/ScriptAddress.h"
#include "ui/WebOrigin.h"

#include <algorithm>

namespace {

std::wstring SchemeOf(const std::wstring& url) {
    const size_t colon = url.find(L':');
    return colon == std::wstring::npos ? std::wstring() : url.substr(0, colon);
}

// Addresses that load nothing from anywhere: an empty document, one made from the page's
// own text, and script run in the document that asked.
bool IsInPageAddress(const std::wstring& url) {
    const std::wstring address = url.substr(0, url.find_first_of(L"?#"));
    return address == L"about:blank" || address == L"about:srcdoc" || IsScriptAddress(url);
}

} // namespace

NavigationRouting RouteNavigation(const platform::ui::Navigation& navigation,
                                  const std::vector<std::wstring>& ownOrigins,
                                  const std::wstring& ownPage) {
    const std::wstring& url = navigation.url;
    // The page the configuration names, however the control spells it.
    if (navigation.byLauncher || (!ownPage.empty() && url == ownPage))
        return {};
    if (IsInPageAddress(url))
        return {};
    // file:, res:, mk:, protocol handlers of installed programs and the like would let a
    // page reach the system.
    if (!IsWebAddress(url))
        return {NavigationRoute::Refuse, L"scheme " + SchemeOf(url) + L": is not a web address"};
    if (!navigation.topLevel)
        return {};
    const std::wstring origin = WebOriginOf(url);
    if (origin.empty())
        return {NavigationRoute::Refuse, L"an address without a host"};
    if (std::find(ownOrigins.begin(), ownOrigins.end(), origin) != ownOrigins.end())
        return {};
    // A form's data would be lost on the way to the browser, and may not be the player's.
    if (navigation.method != L"GET")
        return {NavigationRoute::Refuse, L"a form sent to " + origin};
    return {NavigationRoute::ToBrowser, L"leaves the operator's page for " + origin};
}

NavigationRouting RouteNewWindow(const std::wstring& url, const std::wstring& commandOrigin) {
    if (IsScriptAddress(url))
        return {};
    std::wstring otherOrigin;
    if (MatchPageCommand(url, commandOrigin) != PageCommand::None ||
        MatchCommandElsewhere(url, commandOrigin, otherOrigin) != PageCommand::None)
        return {NavigationRoute::Refuse, L"a page command asked for as a new window"};
    if (!IsWebAddress(url))
        return {NavigationRoute::Refuse, L"scheme " + SchemeOf(url) + L": is not a web address"};
    return {NavigationRoute::ToBrowser, L"a new window"};
}
