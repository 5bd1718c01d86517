#pragma once
// Reading the text files that come from the resource host (the version manifest and the
// launch lists): "key<sep>value" lines like every small text file, but read as UTF-8
// and within limits, because a broken or hostile host writes them.
#include "update/KeyValueMap.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {
class Md5Stream;
}

struct HostTextLimits {
    uint64_t maxBytes = 0;   // the whole file
    size_t maxLineBytes = 0; // one line, without its line end
    size_t maxEntries = 0;   // lines that hold the separator
};

// A manifest is a handful of short lines.
inline constexpr HostTextLimits kManifestLimits{64 * 1024, 4 * 1024, 1000};
// A launch list names every file of the game: the largest real games list about
// 2,000,000 files, about 100 bytes a line. A Windows path of 260 UTF-16 units is at
// most 780 bytes of UTF-8.
inline constexpr HostTextLimits kLaunchListLimits{512ull * 1024 * 1024, 4 * 1024, 4'000'000};

enum class HostTextRead { Read, NotOpened, TooLarge, LineTooLong, TooManyEntries, ReadFailed };

// Plain words for a result other than Read, for the log and the player.
std::wstring DescribeHostTextRead(HostTextRead result);

// Calls onEntry(key, value, lineNumber) for every line that holds the separator, in
// file order. A UTF-8 byte order mark at the start is skipped; a line is decoded as
// UTF-8, or one byte per character when it is not valid UTF-8 (ASCII reads the same
// either way). LF ends a line, a CR before it is dropped. Reading stops at the first
// limit passed; entries handed over until then stay handed over.
HostTextRead ForEachHostTextEntry(
    const std::wstring& path, wchar_t separator, const HostTextLimits& limits,
    const std::function<void(std::wstring&& key, std::wstring&& value, uint32_t line)>& onEntry);

// The same limits checked without decoding any line, in one read that also feeds md5
// (when given) with every byte read. The digest is whole only when the answer is Read.
HostTextRead CheckHostTextFile(const std::wstring& path, wchar_t separator,
                               const HostTextLimits& limits, platform::Md5Stream* md5);

// The same into a map (a later line replaces the value of an earlier one). On anything
// but Read the map is left as it was.
HostTextRead ReadHostTextFile(const std::wstring& path, KeyValueMap& map, wchar_t separator,
                              const HostTextLimits& limits);
