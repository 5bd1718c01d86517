/*
 * Converts digests and byte counts between their text and binary forms.
 */
#include "update/signed/SignedDigest.h"

#include "update/digests/HexDigest.h"

bool ParseSha256Text(const std::wstring& text, uint8_t (&sha256)[platform::kSha256Size]) {
    return ParseHexDigest(text, sha256, platform::kSha256Size);
}

bool ParseByteCount(const std::wstring& text, uint64_t& size) {
    // Nineteen digits stay below 10^19, which fits in uint64_t, so the loop cannot wrap. Leading
    // zeros count towards the nineteen.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - L'0');
    }
    if (value > static_cast<uint64_t>(INT64_MAX))
        return false;
    size = value;
    return true;
}

std::wstring Sha256Text(const uint8_t (&sha256)[platform::kSha256Size]) {
    static const wchar_t* const hex = L"0123456789abcdef";
    std::wstring text;
    for (uint8_t b : sha256) {
        // The high half goes first: 0xA5 becomes "a5".
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}
