#include "net/ResumeRecord.h"

#include "platform/Files.h"

#include <charconv>

namespace {

constexpr const char* kFirstLine = "varnoq-resume 1";
// A part in pieces: a reader that knows only the first kind refuses it and starts over,
// never taking a part with holes for one that holds the body's beginning.
constexpr const char* kPiecedFirstLine = "varnoq-resume 2";
constexpr const char* kPiecedLastLine = "end";
// A record is a few short lines and the spans of a part; anything longer is not one.
constexpr size_t kMaxRecordBytes = 64 * 1024;

bool ParseCount(const std::string& text, uint64_t& value) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}

// "FIRST-END", after the spans before it and within the body.
bool AddSpan(const std::string& text, ResumeRecord& record) {
    const size_t dash = text.find('-');
    ByteSpan span;
    if (dash == std::string::npos || !ParseCount(text.substr(0, dash), span.first) ||
        !ParseCount(text.substr(dash + 1), span.end) || span.first >= span.end)
        return false;
    if (!record.have.empty() && span.first <= record.have.back().end)
        return false;
    record.have.push_back(span);
    return true;
}

bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

std::wstring ResumeRecordPath(const std::wstring& partPath) {
    return partPath + L".resume";
}

bool ReadResumeRecord(const std::wstring& path, ResumeRecord& record) {
    // Most downloads have none: told from the folder's kept names where they are kept.
    if (platform::IsKnownMissing(path))
        return false;
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file || file.SizeAtOpen() > kMaxRecordBytes)
        return false;
    std::string text(kMaxRecordBytes + 1, '\0');
    size_t length = 0;
    for (;;) {
        const int64_t got = file.Read(text.data() + length, text.size() - length);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        length += static_cast<size_t>(got);
        if (length > kMaxRecordBytes)
            return false;
    }
    text.resize(length);

    ResumeRecord read;
    bool first = true;
    bool sized = false;
    bool ended = false;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            return false; // cut short while written
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (first) {
            if (line != kFirstLine && line != kPiecedFirstLine)
                return false;
            read.pieced = line == kPiecedFirstLine;
            first = false;
            continue;
        }
        if (ended)
            return false;
        if (read.pieced && line == kPiecedLastLine) {
            ended = true;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        if (key == "url") {
            read.url = value;
        } else if (key == "size") {
            const auto [ptr, ec] =
                std::from_chars(value.data(), value.data() + value.size(), read.size);
            sized = ec == std::errc() && ptr == value.data() + value.size();
        } else if (key == "etag") {
            read.etag = value;
        } else if (key == "last-modified") {
            read.lastModified = value;
        } else if (key == "have" && read.pieced) {
            if (!AddSpan(value, read))
                return false;
        }
    }
    if (first || !sized || read.url.empty() || read.pieced != ended)
        return false;
    if (!read.have.empty() && read.have.back().end > read.size)
        return false;
    record = std::move(read);
    return true;
}

bool WriteResumeRecord(const std::wstring& path, const ResumeRecord& record) {
    if (HasLineBreak(record.url) || HasLineBreak(record.etag) || HasLineBreak(record.lastModified))
        return false;
    std::string text = std::string(record.pieced ? kPiecedFirstLine : kFirstLine) +
                       "\nurl:" + record.url + "\nsize:" + std::to_string(record.size) +
                       "\netag:" + record.etag + "\nlast-modified:" + record.lastModified + "\n";
    if (record.pieced) {
        for (const ByteSpan& span : record.have)
            text += "have:" + std::to_string(span.first) + "-" + std::to_string(span.end) + "\n";
        text += std::string(kPiecedLastLine) + "\n";
    }
    // A pieced record changes while its part grows: the new one goes beside it first.
    const std::wstring target = record.pieced ? path + L".new" : path;
    platform::FileStream stream = platform::OpenFile(target, "wb");
    if (!stream)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size();
    if (std::fclose(stream.release()) != 0 || !written)
        return false;
    return !record.pieced || platform::MoveFileReplacing(target, path);
}
