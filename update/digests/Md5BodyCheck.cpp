/*
 * Feeds each accepted piece of a download into a running MD5 and compares the result with the
 * expected text at the end.
 */
#include "update/digests/Md5BodyCheck.h"

#include "update/digests/FileMd5.h"

#include <algorithm>

bool Md5BodyCheck::Accept(const char* data, size_t size) {
    _md5->Update(reinterpret_cast<const uint8_t*>(data), size);
    return true;
}

// Clearing _finished keeps Finish from answering with the digest of an abandoned attempt.
bool Md5BodyCheck::Restart() {
    _md5 = std::make_unique<platform::Md5Stream>();
    _finished = false;
    return true;
}

bool Md5BodyCheck::Whole() {
    if (_expected.empty())
        return true;
    // The stream is finished here, so the digest and its success are kept for a later Finish.
    _finished = true;
    _finishedWell = _md5->Finish(_digest);
    return _finishedWell && Md5TextMatches(_expected, HexText(_digest));
}

bool Md5BodyCheck::Finish(uint8_t (&digest)[platform::kMd5DigestSize]) {
    if (!_finished)
        return _md5->Finish(digest);
    std::copy(std::begin(_digest), std::end(_digest), std::begin(digest));
    return _finishedWell;
}

std::wstring Md5BodyCheck::HexText(const uint8_t (&digest)[platform::kMd5DigestSize]) {
    static const wchar_t* const hex = L"0123456789abcdef";
    std::wstring text;
    for (uint8_t b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}
