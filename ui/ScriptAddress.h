#pragma once
#include <string>

// Whether url's scheme is "javascript" (any letter case; leading blanks and control
// characters and embedded tabs and line breaks ignored, as address parsers do). Text
// elsewhere in an address, such as "?javascript:1", does not count.
bool IsScriptAddress(const std::wstring& url);
