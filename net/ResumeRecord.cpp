/*
 * Stores a ResumeRecord as a small text file and loads it back: a fixed first line, then one
 * key:value line per field, each ended by a newline. The reader fills a local record and hands it
 * over only once the whole text has passed, so a false answer leaves the caller's record
 * untouched.
 */
#include "net/ResumeRecord.h"

#include "platform/Files.h"

#include <charconv>

namespace {

constexpr const char* kFirstLine = "varnoq-resume 1";
// A record is a few short lines; anything longer is not one.
constexpr size_t kMaxRecordBytes = 16 * 1024;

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
    // One byte more than the limit, so a file that grew after it was opened shows up as 16385
    // bytes and is refused instead of being silently cut.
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
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            return false; // cut short while written
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (first) {
            if (line != kFirstLine)
                return false;
            first = false;
            continue;
        }
        // Only the first colon splits: "etag:a:b" gives the key "etag" and the value "a:b".
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return false;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 1);
        if (key == "url") {
            read.url = value;
        } else if (key == "size") {
            // The number must fill the whole value: "12x" stops at the x and leaves sized false.
            const auto [ptr, ec] =
                std::from_chars(value.data(), value.data() + value.size(), read.size);
            sized = ec == std::errc() && ptr == value.data() + value.size();
        } else if (key == "etag") {
            read.etag = value;
        } else if (key == "last-modified") {
            read.lastModified = value;
        }
    }
    // Unknown keys were skipped and absent validators stay empty, but a size and an address are
    // required.
    if (first || !sized || read.url.empty())
        return false;
    record = std::move(read);
    return true;
}

bool WriteResumeRecord(const std::wstring& path, const ResumeRecord& record) {
    // A line break inside a value would be read back as the start of another line.
    if (HasLineBreak(record.url) || HasLineBreak(record.etag) || HasLineBreak(record.lastModified))
        return false;
    const std::string text = std::string(kFirstLine) + "\nurl:" + record.url +
                             "\nsize:" + std::to_string(record.size) + "\netag:" + record.etag +
                             "\nlast-modified:" + record.lastModified + "\n";
    // Binary mode keeps "\n" as written; a "\r" before it would fail the first-line comparison.
    platform::FileStream stream = platform::OpenFile(path, "wb");
    if (!stream)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream.get()) == text.size();
    // Closing comes first, even after a short write, because release() gave up ownership; buffered
    // bytes may also fail only here.
    return std::fclose(stream.release()) == 0 && written;
}
