#pragma once
// What a partly downloaded file is part of, kept beside it: the address it came from,
// the whole body's size and the host's validators for it. Only with such a record is
// the part continued; a part without one is fetched again from the start.
#include <cstdint>
#include <string>

struct ResumeRecord {
    std::string url; // as handed to libcurl
    uint64_t size = 0;
    std::string etag;         // strong ETag, quotes included; "" when the host gave none
    std::string lastModified; // "" when the host gave none

    // The validator to send with If-Range: the ETag, else the date; "" when neither.
    std::string Validator() const { return etag.empty() ? lastModified : etag; }
    bool operator==(const ResumeRecord&) const = default;
};

// The record's file beside a part.
std::wstring ResumeRecordPath(const std::wstring& partPath);

// False when there is no record or it cannot be read as one.
bool ReadResumeRecord(const std::wstring& path, ResumeRecord& record);
// Written whole before the part holds a byte of the body it describes.
bool WriteResumeRecord(const std::wstring& path, const ResumeRecord& record);
