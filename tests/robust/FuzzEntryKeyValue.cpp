/*
 * Runs the key/value reader on one input and compares its map with that of a deliberately simple
 * second reading of the same bytes. This happens once with ':' and once with '=' as separator,
 * both readings starting from the same preset entries. The resulting map then goes through the map
 * comparison, and its values through the manifest number parser, which is held against wcstol. The
 * first disagreement ends the run with a text that describes it.
 */
#include "tests/robust/FuzzEntries.h"
#include "tests/robust/FuzzWorkspace.h"

#include "platform/Paths.h"
#include "update/KeyValueMap.h"
#include "update/manifest/ManifestInteger.h"

#include <climits>
#include <cstdint>
#include <cwchar>
#include <filesystem>

namespace fuzzentry {

namespace {

// The reader's block size: lines that straddle it are worth reaching with small inputs.
constexpr size_t kReaderBlock = 64 * 1024;

// The lines as the file format describes them, read the plainest way.
KeyValueMap PlainReading(const std::string& bytes, char separator, KeyValueMap map) {
    size_t begin = 0;
    for (;;) {
        // What follows the last line feed counts as a line too, even when it has no line end of
        // its own.
        const size_t end = bytes.find('\n', begin);
        std::string line =
            bytes.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // A carriage return is dropped only in front of a line feed: "a:1\r\nb:2\r" gives "1" for
        // a, but "2\r" for b.
        if (end != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
        // The first separator splits the line, so "a:b:c" is key "a" with value "b:c", and ":x"
        // has an empty key. Lines without one are skipped.
        if (const size_t sep = line.find(separator); sep != std::string::npos) {
            std::wstring key, value;
            // Each byte becomes one character of the same value. Without the step through unsigned
            // char, 0xE9 would turn negative where char is signed.
            for (size_t i = 0; i < sep; ++i)
                key += static_cast<wchar_t>(static_cast<unsigned char>(line[i]));
            for (size_t i = sep + 1; i < line.size(); ++i)
                value += static_cast<wchar_t>(static_cast<unsigned char>(line[i]));
            // Of several lines with the same key the last one wins, and it also replaces an entry
            // that was preset.
            map[key] = value;
        }
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return map;
}

// The limits matter where long has 64 bits: "3000000000" becomes 2147483647 there, as wcstol
// itself yields with a 32-bit long. Text that does not start with a number gives 0.
int32_t PlainInteger(const std::wstring& text) {
    const long value = std::wcstol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Keeps messages printable and short. Only the first 60 characters appear, so two long values that
// differ further on look alike in the report.
std::string Escaped(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text.substr(0, 60)) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}

} // namespace

std::string KeyValueReader(const uint8_t* data, size_t size) {
    const WorkTmpScope tmp;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // "P<n>" in front: filler lines first, so that the rest begins n bytes before the
    // end of the reader's first block.
    if (bytes.size() >= 2 && bytes[0] == 'P') {
        // With n = 10 the filler ends at 65526: 8190 lines of 8 bytes make 65520, and six 'x' fill
        // the gap. They have no line end, so they join the input's first line, in both readings
        // alike.
        const size_t offset = static_cast<unsigned char>(bytes[1]) % 64;
        std::string filler;
        while (filler.size() + 8 <= kReaderBlock - offset)
            filler += "fill:ok\n";
        filler.append(kReaderBlock - offset - filler.size(), 'x');
        bytes = filler + bytes.substr(2);
    }
    const std::string folder = WorkRoot() + "/kv";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/input.txt";
    WriteBytes(path, bytes);
    const std::wstring windowsPath = platform::FromHostPath(path);

    for (const char separator : {':', '='}) {
        // The map is not cleared first: entries the file does not name stay.
        KeyValueMap map = {{L"kept before", L"old"}, {L"mainmini", L"before"}};
        // Has to come before ReadKeyValueFile, which changes map in place; PlainReading works on
        // its own copy of the preset entries.
        const KeyValueMap plain = PlainReading(bytes, separator, map);
        if (!ReadKeyValueFile(windowsPath, map, separator))
            return "a readable file was reported unreadable";
        if (map != plain) {
            for (const auto& [key, value] : plain) {
                const auto it = map.find(key);
                if (it == map.end())
                    return "entry missing: key \"" + Escaped(key) + "\"";
                if (it->second != value)
                    return "value differs for key \"" + Escaped(key) + "\": \"" +
                           Escaped(it->second) + "\" instead of \"" + Escaped(value) + "\"";
            }
            // Reached only when each expected entry is present with the right value, so the
            // difference must be surplus entries.
            return "the reader holds " + std::to_string(map.size()) + " entries instead of " +
                   std::to_string(plain.size());
        }
        if (!DiffKeyValueMaps(map, map).empty())
            return "a map differs from itself";
        if (DiffKeyValueMaps(map, KeyValueMap()) != map)
            return "against an empty map, not every entry counts as new";
        for (const auto& [key, value] : map) {
            if (ParseManifestInteger(value) != PlainInteger(value))
                return "number \"" + Escaped(value) + "\" read as " +
                       std::to_string(ParseManifestInteger(value)) + ", wcstol gives " +
                       std::to_string(PlainInteger(value));
        }
    }
    // A folder where the file should be: unreadable, the map untouched.
    KeyValueMap untouched = {{L"a", L"b"}};
    // The size is looked at only if the read failed as it should; it shows that the failure did
    // not clear or extend the map.
    if (ReadKeyValueFile(platform::FromHostPath(folder), untouched, L':') || untouched.size() != 1)
        return "a folder was read as a file";
    return "";
}

} // namespace fuzzentry
