#include "update/FileMd5.h"

#include "platform/Files.h"

#include <memory>
#include <nettle/md5.h>

namespace {

constexpr size_t kChunkSize = 256 * 1024;

wchar_t LowerAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

} // namespace

FileMd5Result ComputeFileMd5(const std::wstring& path, std::wstring& hexDigest) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return FileMd5Result::NotOpened;
    // One buffer per thread, reused for every file: allocating it per file costs more
    // than reading a small file. Not zero-filled, for the same reason.
    thread_local const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
    md5_ctx ctx;
    md5_init(&ctx);
    uint64_t total = 0;
    for (;;) {
        const int64_t got = file.Read(buffer.get(), kChunkSize);
        if (got < 0)
            return FileMd5Result::ReadFailed;
        if (got == 0)
            break;
        md5_update(&ctx, static_cast<size_t>(got), buffer.get());
        total += static_cast<uint64_t>(got);
        // A short read that reaches the size the file had when opened is its end;
        // asking again would only be told so.
        if (static_cast<size_t>(got) < kChunkSize && total >= file.SizeAtOpen())
            break;
    }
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
