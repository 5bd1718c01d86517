#pragma once
// What a partly downloaded file is part of, kept beside it: the address it came from,
// the whole body's size and the host's validators for it. Only with such a record is
// the part continued; a part without one is fetched again from the start.
#include <cstdint>
#include <string>
#include <vector>

// Bytes [first, end) of a body.
struct ByteSpan {
    uint64_t first = 0;
    uint64_t end = 0;
    uint64_t Size() const { return end - first; }
    bool operator==(const ByteSpan&) const = default;
};

struct ResumeRecord {
    std::string url; // as handed to libcurl
    uint64_t size = 0;
    std::string etag;         // strong ETag, quotes included; "" when the host gave none
    std::string lastModified; // "" when the host gave none

    // A part fetched in pieces holds exactly the spans in `have` (sorted, apart), and
    // anything else in it is no part of the body; without pieces the part holds the
    // body's first bytes in order, as many as it is long.
    bool pieced = false;
    std::vector<ByteSpan> have;

    // The validator to send with If-Range: the ETag, else the date; "" when neither.
    std::string Validator() const { return etag.empty() ? lastModified : etag; }
    bool operator==(const ResumeRecord&) const = default;
};

// The record's file beside a part.
std::wstring ResumeRecordPath(const std::wstring& partPath);

// False when there is no record or it cannot be read as one.
bool ReadResumeRecord(const std::wstring& path, ResumeRecord& record);
// Written whole before the part holds a byte of the body it describes. A pieced record
// is replaced in one step (a killed run leaves the old record or the new one), and it
// never names a span before its bytes were handed to the system.
bool WriteResumeRecord(const std::wstring& path, const ResumeRecord& record);
