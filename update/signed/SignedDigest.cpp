#include "update/signed/SignedDigest.h"

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

} // namespace

bool ParseSha256Text(const std::wstring& text, uint8_t (&sha256)[platform::kSha256Size]) {
    if (text.size() != 2 * platform::kSha256Size)
        return false;
    for (size_t i = 0; i < platform::kSha256Size; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        sha256[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool ParseByteCount(const std::wstring& text, uint64_t& size) {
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
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}
