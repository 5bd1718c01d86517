#include "ui/WebOrigin.h"

#include <cwctype>

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::wstring SchemeOf(const std::wstring& url) {
    const size_t colon = url.find(L':');
    return colon == std::wstring::npos ? std::wstring() : Lower(url.substr(0, colon));
}

} // namespace

bool IsWebAddress(const std::wstring& url) {
    const std::wstring scheme = SchemeOf(url);
    return scheme == L"http" || scheme == L"https";
}

std::wstring WebOriginOf(const std::wstring& url) {
    const size_t colon = url.find(L':');
    if (!IsWebAddress(url) || url.compare(colon, 3, L"://") != 0)
        return std::wstring();
    const std::wstring scheme = SchemeOf(url);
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
