/*
 * Turns streamed bytes, strings and whole files into lower-case hex digests. Md5OfFile and
 * Sha256OfFile share ReadEachPiece, which fills the caller's buffer piece by piece and tells a
 * callback how many bytes it now holds; the callback feeds them to the running digests. One pass
 * over a file can so yield MD5, SHA-256 and CRC-32 together. The buffer must hold at least
 * kIoBufferBytes, and concurrent calls each need their own.
 */
#include "FileIo.h"

#include <zlib.h>

namespace publish {

namespace {

// N is deduced from the array, so a 16-byte digest gives 32 digits and a 32-byte one 64; the byte
// 0x3f becomes "3f".
template <size_t N> std::string Hex(const std::uint8_t (&digest)[N]) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

} // namespace

void Md5Stream::Update(const void* data, std::size_t size) {
    m_md5->Update(static_cast<const std::uint8_t*>(data), size);
}

std::string Md5Stream::HexDigest() {
    std::uint8_t digest[platform::kMd5DigestSize] = {};
    m_md5->Finish(digest); // cannot fail short of memory
    // A finished stream is replaced by a fresh one, so the same object can hash the next data.
    m_md5 = std::make_unique<platform::Md5Stream>();
    return Hex(digest);
}

std::string Md5OfText(const std::string& text) {
    Md5Stream md5;
    md5.Update(text.data(), text.size());
    return md5.HexDigest();
}

std::string Sha256Stream::HexDigest() {
    std::uint8_t digest[platform::kSha256Size] = {};
    // The empty string can stand for failure because a real digest is never empty; TakeSha256
    // turns it into an error text.
    return m_sha.Finish(digest) ? Hex(digest) : std::string();
}

std::string Sha256OfText(const std::string& text) {
    Sha256Stream sha;
    sha.Update(text.data(), text.size());
    return sha.HexDigest();
}

namespace {

// Reads the whole file in buffer-sized pieces, handing each to the digests.
template <typename OnPiece>
bool ReadEachPiece(const std::filesystem::path& path, char* buffer, std::uint64_t& bytes,
                   std::string& errorText, OnPiece onPiece) {
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen()) {
        errorText = platform::HostErrorText();
        return false;
    }
    bytes = 0;
    for (;;) {
        long long got = file.Read(buffer, kIoBufferBytes);
        if (got < 0) {
            errorText = platform::HostErrorText();
            return false;
        }
        // Zero means the end of the file, so an empty file succeeds with bytes at 0 and without a
        // call of onPiece.
        if (got == 0)
            return true;
        onPiece(static_cast<std::size_t>(got));
        bytes += static_cast<std::uint64_t>(got);
    }
}

bool TakeSha256(Sha256Stream& sha, std::string& sha256, std::string& errorText) {
    sha256 = sha.HexDigest();
    if (!sha256.empty())
        return true;
    errorText = "the SHA-256 digest could not be computed";
    return false;
}

} // namespace

bool Md5OfFile(const std::filesystem::path& path, char* buffer, std::string& md5,
               std::uint64_t& bytes, std::string& errorText, std::string* sha256,
               std::uint32_t* crc) {
    Md5Stream stream;
    Sha256Stream sha;
    uLong crcValue = crc32(0, nullptr, 0);
    if (!ReadEachPiece(path, buffer, bytes, errorText, [&](std::size_t size) {
            stream.Update(buffer, size);
            if (sha256)
                sha.Update(buffer, size);
            if (crc)
                crcValue = crc32(crcValue, reinterpret_cast<const Bytef*>(buffer),
                                 static_cast<uInt>(size));
        }))
        return false;
    if (crc)
        *crc = static_cast<std::uint32_t>(crcValue);
    // md5 and crc are set only once the whole file was read; if the SHA-256 then fails, they stay
    // filled although the result is false.
    md5 = stream.HexDigest();
    return !sha256 || TakeSha256(sha, *sha256, errorText);
}

bool Sha256OfFile(const std::filesystem::path& path, char* buffer, std::string& sha256,
                  std::uint64_t& bytes, std::string& errorText) {
    Sha256Stream sha;
    if (!ReadEachPiece(path, buffer, bytes, errorText,
                       [&](std::size_t size) { sha.Update(buffer, size); }))
        return false;
    return TakeSha256(sha, sha256, errorText);
}

} // namespace publish
