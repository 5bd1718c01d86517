#pragma once
// What a resumable download needs from the head of the host's answer: the status, the
// entity's validators, the range it sends and whether the body is content-coded. Fed
// one header line at a time by libcurl; a new status line (after a redirection or an
// interim answer) starts it over.
#include <cstddef>
#include <cstdint>
#include <string>

struct ResponseHead {
    int status = 0;
    std::string etag;         // as sent, quotes included; "" when none
    std::string lastModified; // as sent
    bool hasContentLength = false;
    uint64_t contentLength = 0;
    bool hasRange = false; // a Content-Range "bytes FIRST-LAST/TOTAL" with a known total
    uint64_t rangeFirst = 0;
    uint64_t rangeLast = 0; // the last byte sent, included
    uint64_t rangeTotal = 0;
    bool contentCoded = false; // a Content-Encoding other than identity

    void TakeLine(const char* data, size_t size);
    // A strong ETag (a weak one, W/"...", may not be used to ask for a part).
    bool HasStrongEtag() const { return !etag.empty() && etag[0] == '"'; }
};

// CURLOPT_HEADERFUNCTION with a ResponseHead as its data.
size_t TakeHeaderLine(char* data, size_t size, size_t count, void* head);
