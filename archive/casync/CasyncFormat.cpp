/*
 * Converts chunk digests to lowercase hex and store paths, and hex of either case back to digests.
 */
#include "archive/casync/CasyncFormat.h"

namespace casync {

std::string ChunkIdHex(const ChunkId& id) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * id.size());
    for (uint8_t byte : id) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

std::string ChunkStorePath(const ChunkId& id) {
    const std::string hex = ChunkIdHex(id);
    return hex.substr(0, 4) + "/" + hex + ".cacnk";
}

static int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits are decoded straight into id, so a bad one halfway returns false with the earlier bytes
// already overwritten; use id only after true. For "a7", 10 << 4 | 7 gives 167.
bool ParseChunkIdHex(const std::string& text, ChunkId& id) {
    if (text.size() != 2 * id.size())
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        id[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

} // namespace casync
