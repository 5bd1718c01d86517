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
    const HostAndPort parts = SplitAuthority(authority);
    if (parts.host.empty())
        return std::wstring();
    return OriginText(scheme, Lower(parts.host), parts.port);
}

HostAndPort SplitAuthority(const std::wstring& authority) {
    const size_t bracket = authority.rfind(L']');
    const size_t colon = authority.rfind(L':');
    if (colon == std::wstring::npos || (bracket != std::wstring::npos && colon < bracket))
        return {authority, std::wstring()};
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

std::wstring OriginText(const std::wstring& scheme, const std::wstring& host,
                        const std::wstring& port) {
    const bool defaultPort =
        (scheme == L"http" && port == L"80") || (scheme == L"https" && port == L"443");
    return scheme + L"://" + host + (port.empty() || defaultPort ? L"" : L":" + port);
}
