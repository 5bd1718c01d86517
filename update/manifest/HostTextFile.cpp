#include "update/manifest/HostTextFile.h"

#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstring>

namespace {

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most
// U+10FFFF).
bool IsValidUtf8(const char* text, size_t size) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (size - i < length || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (size_t k = 2; k < length; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}

bool IsAscii(const char* text, size_t size) {
    unsigned char any = 0;
    for (size_t i = 0; i < size; ++i)
        any |= static_cast<unsigned char>(text[i]);
    return any < 0x80;
}

// Into out, whose room is kept from line to line: one byte per character (ASCII, or a
// line that is not valid UTF-8), else decoded as UTF-8.
void DecodeInto(const char* text, size_t size, bool utf8, std::wstring& out) {
    if (utf8 && !IsAscii(text, size)) {
        out = platform::FromUtf8(std::string(text, size));
        return;
    }
    out.resize(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
}

class LineSplitter {
public:
    // Without onEntry the lines are only counted against the limits, not decoded.
    LineSplitter(wchar_t separator, const HostTextLimits& limits,
                 const std::function<void(std::wstring&&, std::wstring&&, uint32_t)>* onEntry)
        : m_separator(separator), m_limits(limits), m_onEntry(onEntry) {}

    // False once a limit is passed.
    bool Feed(const char* data, size_t size) {
        size_t pos = 0;
        while (pos < size) {
            const void* found = std::memchr(data + pos, '\n', size - pos);
            const size_t end =
                found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
            if (m_line.size() + (end - pos) > m_limits.maxLineBytes + 1) {
                m_result = HostTextRead::LineTooLong;
                return false;
            }
            if (!found) {
                m_line.append(data + pos, end - pos);
                break;
            }
            // A line wholly in this read is split where it lies; only a line cut by the
            // end of a read is gathered first.
            if (m_line.empty()) {
                if (!EndLine(data + pos, end - pos))
                    return false;
            } else {
                m_line.append(data + pos, end - pos);
                if (!EndLine(m_line.data(), m_line.size()))
                    return false;
                m_line.clear();
            }
            pos = end + 1;
        }
        return true;
    }

    bool Finish() {
        if (m_line.empty())
            return true;
        const bool ended = EndLine(m_line.data(), m_line.size());
        m_line.clear();
        return ended;
    }
    HostTextRead Result() const { return m_result; }

private:
    bool EndLine(const char* text, size_t size) {
        if (size > 0 && text[size - 1] == '\r')
            --size;
        if (size > m_limits.maxLineBytes) {
            m_result = HostTextRead::LineTooLong;
            return false;
        }
        size_t begin = 0;
        if (m_lineNumber == 0 && size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
            begin = 3;
        const uint32_t number = m_lineNumber++;
        const void* found =
            m_separator > 0 && m_separator < 0x80
                ? std::memchr(text + begin, static_cast<char>(m_separator), size - begin)
                : nullptr;
        if (found) {
            if (++m_entries > m_limits.maxEntries) {
                m_result = HostTextRead::TooManyEntries;
                return false;
            }
            if (m_onEntry) {
                const size_t sep = static_cast<size_t>(static_cast<const char*>(found) - text);
                const char* line = text + begin;
                const size_t lineSize = size - begin;
                // An ASCII line (nearly every one) reads the same either way.
                const bool utf8 = !IsAscii(line, lineSize) && IsValidUtf8(line, lineSize);
                // Decoded into the same two strings line after line: a caller that keeps
                // them moves them away, the others cost no allocation per line.
                DecodeInto(line, sep - begin, utf8, m_key);
                DecodeInto(text + sep + 1, size - sep - 1, utf8, m_value);
                (*m_onEntry)(std::move(m_key), std::move(m_value), number);
            }
        }
        return true;
    }

    const wchar_t m_separator;
    const HostTextLimits& m_limits;
    const std::function<void(std::wstring&&, std::wstring&&, uint32_t)>* m_onEntry;
    std::string m_line; // a line cut by the end of a read, until its end arrives
    std::wstring m_key;
    std::wstring m_value;
    uint32_t m_lineNumber = 0;
    size_t m_entries = 0;
    HostTextRead m_result = HostTextRead::Read;
};

} // namespace

std::wstring DescribeHostTextRead(HostTextRead result) {
    switch (result) {
    case HostTextRead::Read:
        return L"read";
    case HostTextRead::NotOpened:
        return L"cannot be opened";
    case HostTextRead::TooLarge:
        return L"is larger than the limit";
    case HostTextRead::LineTooLong:
        return L"has a line longer than the limit";
    case HostTextRead::TooManyEntries:
        return L"has more entries than the limit";
    case HostTextRead::ReadFailed:
        return L"could not be read";
    }
    return L"could not be read";
}

namespace {

HostTextRead
SplitHostTextFile(const std::wstring& path, wchar_t separator, const HostTextLimits& limits,
                  const std::function<void(std::wstring&&, std::wstring&&, uint32_t)>* onEntry,
                  platform::Md5Stream* md5) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return HostTextRead::NotOpened;
    LineSplitter splitter(separator, limits, onEntry);
    std::string buffer(256 * 1024, '\0');
    uint64_t total = 0;
    for (;;) {
        const int64_t got = file.Read(buffer.data(), buffer.size());
        if (got < 0)
            return HostTextRead::ReadFailed;
        if (got == 0)
            break;
        total += static_cast<uint64_t>(got);
        if (total > limits.maxBytes)
            return HostTextRead::TooLarge;
        if (md5)
            md5->Update(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(got));
        if (!splitter.Feed(buffer.data(), static_cast<size_t>(got)))
            return splitter.Result();
    }
    if (!splitter.Finish())
        return splitter.Result();
    return HostTextRead::Read;
}

} // namespace

HostTextRead ForEachHostTextEntry(
    const std::wstring& path, wchar_t separator, const HostTextLimits& limits,
    const std::function<void(std::wstring&& key, std::wstring&& value, uint32_t line)>& onEntry) {
    return SplitHostTextFile(path, separator, limits, &onEntry, nullptr);
}

HostTextRead CheckHostTextFile(const std::wstring& path, wchar_t separator,
                               const HostTextLimits& limits, platform::Md5Stream* md5) {
    return SplitHostTextFile(path, separator, limits, nullptr, md5);
}

HostTextRead ReadHostTextFile(const std::wstring& path, KeyValueMap& map, wchar_t separator,
                              const HostTextLimits& limits) {
    KeyValueMap read;
    const HostTextRead result = ForEachHostTextEntry(
        path, separator, limits, [&read](std::wstring&& key, std::wstring&& value, uint32_t) {
            read.insert_or_assign(std::move(key), std::move(value));
        });
    if (result != HostTextRead::Read)
        return result;
    for (auto& [key, value] : read)
        map.insert_or_assign(key, std::move(value));
    return result;
}
