#include "update/digests/Md5BodyCheck.h"

bool Md5BodyCheck::Accept(const char* data, size_t size) {
    _md5->Update(reinterpret_cast<const uint8_t*>(data), size);
    return true;
}

bool Md5BodyCheck::Restart() {
    _md5 = std::make_unique<platform::Md5Stream>();
    return true;
}

bool Md5BodyCheck::Finish(uint8_t (&digest)[platform::kMd5DigestSize]) {
    return _md5->Finish(digest);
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
