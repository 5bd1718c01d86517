#include "platform/win32/ui/NavigationAction.h"

#include <cwctype>

namespace platform::ui {

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring WithoutFragment(const std::wstring& url) {
    return url.substr(0, url.find(L'#'));
}

std::wstring Trim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The value of the Referer line of the extra headers; empty when there is none.
std::wstring RefererOf(const std::wstring& headers) {
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos)
            end = headers.size();
        const std::wstring line = headers.substr(start, end - start);
        const size_t colon = line.find(L':');
        if (colon != std::wstring::npos && Lower(Trim(line.substr(0, colon))) == L"referer")
            return Trim(line.substr(colon + 1));
        start = end + 1;
    }
    return std::wstring();
}

bool TargetsOwnWindow(const std::wstring& target) {
    const std::wstring name = Lower(target);
    return name.empty() || name == L"_self" || name == L"_top" || name == L"_parent";
}

} // namespace

std::wstring WebOriginOf(const std::wstring& url) {
    const size_t colon = url.find(L':');
    if (colon == std::wstring::npos || url.compare(colon, 3, L"://") != 0)
        return std::wstring();
    const std::wstring scheme = Lower(url.substr(0, colon));
    if (scheme != L"http" && scheme != L"https")
        return std::wstring();
    const size_t hostStart = colon + 3;
    const size_t hostEnd = url.find_first_of(L"/?#\\", hostStart);
    std::wstring authority = url.substr(
        hostStart, hostEnd == std::wstring::npos ? std::wstring::npos : hostEnd - hostStart);
    if (const size_t at = authority.rfind(L'@'); at != std::wstring::npos)
        authority = authority.substr(at + 1);
    // The port follows the last colon after any bracketed IPv6 address.
    const size_t bracket = authority.rfind(L']');
    const size_t portColon = authority.rfind(L':');
    std::wstring host = authority;
    std::wstring port;
    if (portColon != std::wstring::npos && (bracket == std::wstring::npos || portColon > bracket)) {
        host = authority.substr(0, portColon);
        port = authority.substr(portColon + 1);
    }
    if (host.empty())
        return std::wstring();
    if ((scheme == L"http" && port == L"80") || (scheme == L"https" && port == L"443"))
        port.clear();
    return scheme + L"://" + Lower(host) + (port.empty() ? L"" : L":" + port);
}

Navigation DescribeNavigation(const NavigationFacts& facts) {
    Navigation navigation;
    navigation.url = facts.url;
    navigation.method = facts.hasPostData ? L"POST" : L"GET";
    // The control reports neither redirect hops (it does not ask for them) nor history
    // steps apart from other navigations.
    navigation.start = NavigationStart::UserOrScript;
    // The control names the frame a navigation replaces, not the document that started
    // it. A Referer it reports names the starting document; without one the frame's own
    // document is taken to have started it.
    const std::wstring referrer = RefererOf(facts.headers);
    navigation.sourceOrigin = WebOriginOf(referrer.empty() ? facts.frameDocumentUrl : referrer);
    navigation.mainFrame =
        facts.topBrowser && TargetsOwnWindow(facts.targetFrameName) &&
        (referrer.empty() || WithoutFragment(referrer) == WithoutFragment(facts.frameDocumentUrl));
    return navigation;
}

} // namespace platform::ui
