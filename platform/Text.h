#pragma once
// Text conversion at the boundary to the OS and the libraries. On this platform the
// "ANSI code page" is UTF-8; invalid input never throws (bad sequences become U+FFFD
// one way and are skipped the other way).
#include <string>

namespace platform {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// UTF-16 code units as the registry stores REG_SZ text (little-endian bytes elsewhere).
std::u16string ToUtf16(const std::wstring& text);
std::wstring FromUtf16(const std::u16string& text);

} // namespace platform
