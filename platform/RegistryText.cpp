#include "platform/Registry.h"

#include "platform/Text.h"

namespace platform {

// REG_SZ data: UTF-16 little-endian with its terminating zero, on every system.
std::vector<uint8_t> RegistryTextBytes(const std::wstring& text) {
    const std::u16string units = ToUtf16(text);
    std::vector<uint8_t> bytes;
    bytes.reserve((units.size() + 1) * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

} // namespace platform
