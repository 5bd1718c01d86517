/*
 * Converts between wide strings and UTF-8 or UTF-16. A wchar_t on Linux has 32 bits, so one
 * element holds any code point, yet wide text may still carry surrogate pairs. Both encoders share
 * ForEachCodePoint, which joins such pairs and drops invalid elements. The decoders put U+FFFD in
 * place of malformed input instead, so no conversion fails.
 */
#include "platform/Text.h"

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Code points of a wide text; a surrogate pair (text that came from UTF-16) is joined,
// anything that is no scalar value is skipped.
template <typename Sink> void ForEachCodePoint(const std::wstring& text, Sink sink) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (IsHighSurrogate(c) && i + 1 < text.size() &&
            IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (IsSurrogate(c) || c > 0x10FFFF) {
            continue;
        }
        sink(c);
    }
}

} // namespace

std::string ToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t c) {
        // The lead byte tells the length and each further byte carries six bits: U+20AC becomes E2
        // 82 AC.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    });
    return out;
}

std::wstring FromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t c = 0;
        // min is the smallest code point that needs this length; a lower result is an overlong
        // form and is rejected.
        char32_t min = 0;
        // C0 and C1 could only start overlong forms, and F5 upward would pass 0x10FFFF. These
        // bytes and stray continuation bytes leave len at 0.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, c = b & 0x07, min = 0x10000;
        }
        size_t used = 1;
        bool ok = len != 0;
        for (; ok && used < len; ++used) {
            // The byte that breaks a sequence isn't consumed: E2 82 41 gives one replacement for
            // the first two bytes, then "A".
            if (i + used >= n || (s[i + used] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[i + used] & 0x3F);
        }
        // E0 80 AF decodes to 0x2F, below 0x800, so all three bytes become one replacement.
        // Encoded surrogates are refused in the same way.
        if (ok && (c < min || c > 0x10FFFF || IsSurrogate(c)))
            ok = false;
        if (ok) {
            out += static_cast<wchar_t>(c);
            i += len;
        } else {
            // One replacement for the bad lead byte and the continuation bytes it took.
            out += static_cast<wchar_t>(kReplacement);
            i += used == 0 ? 1 : used;
        }
    }
    return out;
}

std::u16string ToUtf16(const std::wstring& text) {
    std::u16string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](char32_t c) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // The 20 bits left are split in half: 0x1F600 leaves 0xF600, which gives D83D and
            // DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        }
    });
    return out;
}

std::wstring FromUtf16(const std::u16string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // Without the length check, a high surrogate at the end would be paired with a unit beyond
        // the text.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            out += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsSurrogate(c)) {
            out += static_cast<wchar_t>(kReplacement);
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

} // namespace platform
