#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
               std::uint64_t& bytes, std::string& errorText) {
    FileHandle file = FileHandle::OpenRead(path);
    if (!file.IsOpen()) {
        errorText = std::strerror(errno);
        return false;
    }
    Md5Stream stream;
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
        bytes += static_cast<std::uint64_t>(got);
    }
    md5 = stream.HexDigest();
    return true;
}

} // namespace publish
