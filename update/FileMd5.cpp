#include "update/FileMd5.h"

#include "platform/Files.h"

#include <cstdio>
#include <memory>
#include <nettle/md5.h>

namespace {

constexpr size_t kChunkSize = 256 * 1024;

wchar_t LowerAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

} // namespace

FileMd5Result ComputeFileMd5(const std::wstring& path, std::wstring& hexDigest) {
    platform::FileStream file = platform::OpenFile(path, "rb");
    if (!file)
        return FileMd5Result::NotOpened;
    // Chunks this large go straight from the file to the buffer; the stream's own
    // buffer would only add a copy.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // Not zero-filled: every file would pay for clearing the whole chunk, and for
    // small files that costs more than reading them.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
    md5_ctx ctx;
    md5_init(&ctx);
    for (;;) {
        const size_t got = std::fread(buffer.get(), 1, kChunkSize, file.get());
        md5_update(&ctx, got, buffer.get());
        if (got < kChunkSize)
            break;
    }
    if (std::ferror(file.get()))
        return FileMd5Result::ReadFailed;
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, sizeof digest, digest);
    static const wchar_t* const hex = L"0123456789abcdef";
    hexDigest.clear();
    for (uint8_t b : digest) {
        hexDigest += hex[b >> 4];
        hexDigest += hex[b & 15];
    }
    return FileMd5Result::Computed;
}

bool Md5TextMatches(const std::wstring& listText, const std::wstring& hexDigest) {
    if (listText.size() != hexDigest.size())
        return false;
    for (size_t i = 0; i < listText.size(); ++i) {
        if (LowerAscii(listText[i]) != LowerAscii(hexDigest[i]))
            return false;
    }
    return true;
}

bool IsMd5Text(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text) {
        const wchar_t lower = LowerAscii(c);
        if (!((lower >= L'0' && lower <= L'9') || (lower >= L'a' && lower <= L'f')))
            return false;
    }
    return true;
}
