#pragma once
#include <string>

// scheme://host[:port] of a web address, scheme and host in lower case and the scheme's
// default port left out; empty for anything but http and https addresses.
std::wstring WebOriginOf(const std::wstring& url);

// Whether url's scheme is http or https (any letter case).
bool IsWebAddress(const std::wstring& url);
