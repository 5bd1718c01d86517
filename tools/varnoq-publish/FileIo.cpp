#include "FileIo.h"

namespace publish {

namespace {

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
    return m_sha.Finish(digest) ? Hex(digest) : std::string();
}

std::string Sha256OfText(const std::string& text) {
    Sha256Stream sha;
    sha.Update(text.data(), text.size());
    return sha.HexDigest();
}

bool Md5OfFile(const std::filesystem::path& path, char* buffer, std::string& md5,
               std::uint64_t& bytes, std::string& errorText, std::string* sha256) {
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen()) {
        errorText = platform::HostErrorText();
        return false;
    }
    Md5Stream stream;
    Sha256Stream sha;
    bytes = 0;
    for (;;) {
        long long got = file.Read(buffer, kIoBufferBytes);
        if (got < 0) {
            errorText = platform::HostErrorText();
            return false;
        }
        if (got == 0)
            break;
        stream.Update(buffer, static_cast<std::size_t>(got));
        if (sha256)
            sha.Update(buffer, static_cast<std::size_t>(got));
        bytes += static_cast<std::uint64_t>(got);
    }
    md5 = stream.HexDigest();
    if (sha256) {
        *sha256 = sha.HexDigest();
        if (sha256->empty()) {
            errorText = "the SHA-256 digest could not be computed";
            return false;
        }
    }
    return true;
}

bool Sha256OfFile(const std::filesystem::path& path, char* buffer, std::string& sha256,
                  std::uint64_t& bytes, std::string& errorText) {
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen()) {
        errorText = platform::HostErrorText();
        return false;
    }
    Sha256Stream sha;
    bytes = 0;
    for (;;) {
        long long got = file.Read(buffer, kIoBufferBytes);
        if (got < 0) {
            errorText = platform::HostErrorText();
            return false;
        }
        if (got == 0)
            break;
        sha.Update(buffer, static_cast<std::size_t>(got));
        bytes += static_cast<std::uint64_t>(got);
    }
    sha256 = sha.HexDigest();
    if (sha256.empty()) {
        errorText = "the SHA-256 digest could not be computed";
        return false;
    }
    return true;
}

} // namespace publish
