/*
 * Works on a copy, shifting each character in A-Z by a fixed distance.
 */
#include "sys/AsciiLower.h"

std::wstring ToLowerAscii(const std::wstring& text) {
    std::wstring lower = text;
    for (wchar_t& c : lower) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower;
}
