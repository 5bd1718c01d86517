#include "update/KeyValueMap.h"

#include "platform/Files.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Each byte becomes the character with the same code (0 to 255).
std::wstring WidenBytes(const std::string& bytes, size_t begin, size_t end) {
    std::wstring text;
    text.reserve(end - begin);
    for (size_t i = begin; i < end; ++i)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    return text;
}

void StoreLine(const std::string& line, KeyValueMap& map, wchar_t separator) {
    // A widened byte is never above 255, so such a separator never occurs.
    if (static_cast<uint32_t>(separator) > 0xFF)
        return;
    const size_t sep = line.find(static_cast<char>(separator));
    if (sep == std::string::npos)
        return;
    map[WidenBytes(line, 0, sep)] = WidenBytes(line, sep + 1, line.size());
}

} // namespace

bool ReadKeyValueFile(const std::wstring& path, KeyValueMap& map, wchar_t separator) {
    platform::FileStream file = platform::OpenFile(path, "rb");
    if (!file)
        return false;
    std::string line;
    char buffer[64 * 1024];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        size_t pos = 0;
        while (pos < got) {
            const void* found = std::memchr(buffer + pos, '\n', got - pos);
            const size_t end = found ? static_cast<const char*>(found) - buffer : got;
            line.append(buffer + pos, end - pos);
            if (!found)
                break;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            StoreLine(line, map, separator);
            line.clear();
            pos = end + 1;
        }
        // End of file or a read error: what was read so far stays.
        if (got < sizeof buffer)
            break;
    }
    // The last line needs no line end.
    StoreLine(line, map, separator);
    return true;
}

KeyValueMap DiffKeyValueMaps(const KeyValueMap& newer, const KeyValueMap& older) {
    KeyValueMap changed;
    for (const auto& [key, value] : newer) {
        const auto found = older.find(key);
        if (found == older.end() || found->second != value)
            changed.insert(changed.end(), {key, value});
    }
    return changed;
}
