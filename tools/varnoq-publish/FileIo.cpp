#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace publish {

void Md5Stream::Update(const void* data, std::size_t size) {
    md5_update(&m_ctx, size, static_cast<const std::uint8_t*>(data));
}

std::string Md5Stream::HexDigest() {
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&m_ctx, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string Md5OfText(const std::string& text) {
    Md5Stream md5;
    md5.Update(text.data(), text.size());
    return md5.HexDigest();
}

Sha256Stream::Sha256Stream() : m_ctx(EVP_MD_CTX_new()) {
    m_failed =
        !m_ctx || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(m_ctx), EVP_sha256(), nullptr) != 1;
}

Sha256Stream::~Sha256Stream() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(m_ctx));
}

void Sha256Stream::Update(const void* data, std::size_t size) {
    if (!m_failed && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(m_ctx), data, size) != 1)
        m_failed = true;
}

std::string Sha256Stream::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(m_ctx), digest, &length) != 1)
        return "";
    m_failed = true; // finished: no more data
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string Sha256OfText(const std::string& text) {
    Sha256Stream sha;
    sha.Update(text.data(), text.size());
    return sha.HexDigest();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileHandle FileHandle::OpenRead(const std::filesystem::path& path) {
    return FileHandle(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

long long FileHandle::Read(void* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = read(m_fd, buffer, size);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool FileHandle::WriteAll(const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t done = write(m_fd, bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool FileHandle::Close() {
    if (m_fd < 0)
        return true;
    int result = close(m_fd);
    m_fd = -1;
    return result == 0;
}

bool Md5OfFile(const std::filesystem::path& path, char* buffer, std::string& md5,
               std::uint64_t& bytes, std::string& errorText, std::string* sha256) {
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen()) {
        errorText = std::strerror(errno);
        return false;
    }
    Md5Stream stream;
    Sha256Stream sha;
    bytes = 0;
    for (;;) {
        long long got = file.Read(buffer, kIoBufferBytes);
        if (got < 0) {
            errorText = std::strerror(errno);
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
        errorText = std::strerror(errno);
        return false;
    }
    Sha256Stream sha;
    bytes = 0;
    for (;;) {
        long long got = file.Read(buffer, kIoBufferBytes);
        if (got < 0) {
            errorText = std::strerror(errno);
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
