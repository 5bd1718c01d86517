/*
 * Builds temporary file paths that differ between installation folders by putting a hash of the
 * folder's path into the file name.
 */
#include "update/records/RunTempNames.h"

#include "sys/AsciiLower.h"
#include "sys/Log.h"

#include <cstdint>

namespace {

std::wstring InstallKey(const std::wstring& installDir) {
    // FNV-1a over the UTF-16 code units: stable from run to run and version to version.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const wchar_t c : ToLowerAscii(installDir)) {
        // The cast keeps the low 16 bits, so a wider wchar_t hashes the same.
        hash ^= static_cast<uint16_t>(c);
        hash *= 0x100000001b3ull;
    }
    static const wchar_t* const hex = L"0123456789abcdef";
    std::wstring key(16, L'0');
    // Digits are filled from the right: a hash ending in 0x2f puts f at index 15 and 2 at index
    // 14.
    for (int i = 15; i >= 0; --i, hash >>= 4)
        key[static_cast<size_t>(i)] = hex[hash & 15];
    return key;
}

} // namespace

std::wstring RunTempPath(const std::wstring& installDir, const std::wstring& name) {
    const std::wstring bare = !name.empty() && name.front() == L'\\' ? name.substr(1) : name;
    return GetTempDirectory() + L"\\varnoq-" + InstallKey(installDir) + L"-" + bare;
}
