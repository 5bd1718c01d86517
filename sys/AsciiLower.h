#pragma once
#include <string>

// Lower-cases A-Z only, as the Windows C runtime does in its default locale; other
// characters stay as they are.
std::wstring ToLowerAscii(const std::wstring& text);
