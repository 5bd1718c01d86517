/*
 * Decodes base64 in groups of four characters, each giving up to three bytes, and stops at the
 * first one that does not fit. The wide overload only narrows ASCII text and leaves the decoding
 * to the other.
 */
#include "sys/Base64.h"

namespace {

int DigitValue(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

// After a false return bytes may still hold the groups decoded before the bad one.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    // The length check above leaves a non-empty text with at least four characters, so looking two
    // back stays in bounds.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        uint32_t group = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int value = 0;
            if (c == '=') {
                if (!last || j < 4 - padding)
                    return false;
            } else if ((value = DigitValue(c)) < 0 || (last && j >= 4 - padding)) {
                return false;
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        // "QUI=" makes the group 0x414200, of which two bytes, "AB", are kept; "QUJ=" makes
        // 0x414240 and is refused for its low bits.
        const uint8_t out[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                                static_cast<uint8_t>(group)};
        const size_t keep = last ? 3 - padding : 3;
        // The bits below the last byte kept must be zero in canonical text.
        if (last && padding > 0 && (group & ((1u << (8 * padding)) - 1)) != 0)
            return false;
        bytes.insert(bytes.end(), out, out + keep);
    }
    return true;
}

bool DecodeBase64(const std::wstring& text, std::vector<uint8_t>& bytes) {
    std::string narrow;
    narrow.reserve(text.size());
    for (wchar_t c : text) {
        if (c <= 0 || c > 127) {
            bytes.clear();
            return false;
        }
        narrow += static_cast<char>(c);
    }
    return DecodeBase64(narrow, bytes);
}
