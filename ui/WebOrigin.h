#pragma once
#include <string>

// scheme://host[:port] of a web address, scheme and host in lower case and the scheme's
// default port left out; empty for anything but http and https addresses.
std::wstring WebOriginOf(const std::wstring& url);

// Whether url's scheme is http or https (any letter case).
bool IsWebAddress(const std::wstring& url);

// An authority ("host", "host:port", "[v6]:port") split at the port's colon, the one
// after any bracketed IPv6 address; the port is empty when there is none.
struct HostAndPort {
    std::wstring host;
    std::wstring port;
};
HostAndPort SplitAuthority(const std::wstring& authority);

// scheme://host[:port] as browsers write an origin: the scheme's default port left out.
// The scheme and the host are taken as given (in lower case already).
std::wstring OriginText(const std::wstring& scheme, const std::wstring& host,
                        const std::wstring& port);
