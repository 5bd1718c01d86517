#include "net/ResponseHead.h"

#include <cctype>
#include <charconv>

namespace {

std::string Trimmed(const char* data, size_t size) {
    size_t begin = 0;
    while (begin < size && (data[begin] == ' ' || data[begin] == '\t'))
        ++begin;
    // isspace also takes off the CR LF that ends each header line.
    while (size > begin && std::isspace(static_cast<unsigned char>(data[size - 1])))
        --size;
    return std::string(data + begin, size - begin);
}

// name must be given in lower case, since only the line is lowered. The last test rejects longer
// names that merely begin with it.
bool NameIs(const std::string& line, size_t colon, const char* name) {
    size_t i = 0;
    for (; name[i]; ++i)
        if (i >= colon || std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return false;
    return i == colon;
}

// The digits must fill the whole range: "12a", an empty range and a number too large for 64 bits
// all fail.
bool ParseNumber(const std::string& text, size_t begin, size_t end, uint64_t& value) {
    if (begin >= end)
        return false;
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    return ec == std::errc() && ptr == text.data() + end;
}

// "bytes FIRST-LAST/TOTAL"; an unknown total ("*") is no use for resuming.
bool ParseContentRange(const std::string& value, uint64_t& first, uint64_t& last, uint64_t& total) {
    if (value.rfind("bytes ", 0) != 0)
        return false;
    const size_t dash = value.find('-', 6);
    const size_t slash = value.find('/', 6);
    return dash != std::string::npos && slash != std::string::npos && dash < slash &&
           ParseNumber(value, 6, dash, first) && ParseNumber(value, dash + 1, slash, last) &&
           ParseNumber(value, slash + 1, value.size(), total) && first <= last && last < total;
}

} // namespace

void ResponseHead::TakeLine(const char* data, size_t size) {
    const std::string line = Trimmed(data, size);
    if (line.rfind("HTTP/", 0) == 0) {
        *this = ResponseHead();
        const size_t space = line.find(' ');
        uint64_t code = 0;
        if (space != std::string::npos && space + 4 <= line.size() &&
            ParseNumber(line, space + 1, space + 4, code))
            status = static_cast<int>(code);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return;
    const std::string value = Trimmed(line.data() + colon + 1, line.size() - colon - 1);
    if (NameIs(line, colon, "etag")) {
        etag = value;
    } else if (NameIs(line, colon, "last-modified")) {
        lastModified = value;
    } else if (NameIs(line, colon, "content-length")) {
        hasContentLength = ParseNumber(value, 0, value.size(), contentLength);
    } else if (NameIs(line, colon, "content-range")) {
        hasRange = ParseContentRange(value, rangeFirst, rangeLast, rangeTotal);
    } else if (NameIs(line, colon, "content-encoding")) {
        contentCoded = !value.empty() && value != "identity";
    }
}

size_t TakeHeaderLine(char* data, size_t size, size_t count, void* head) {
    static_cast<ResponseHead*>(head)->TakeLine(data, size * count);
    // libcurl ends the transfer on any other count, so lines that TakeLine ignores are still
    // reported as taken.
    return size * count;
}
