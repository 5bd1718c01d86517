#pragma once
// Plain file handles with RAII, the MD5 of streamed data, and the copy buffer size.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nettle/md5.h>
#include <string>

namespace publish {

// Large enough that a read costs little per byte, small enough that memory stays flat.
constexpr std::size_t kIoBufferBytes = 1 << 20;

class Md5Stream {
public:
    Md5Stream() { md5_init(&m_ctx); }
    void Update(const void* data, std::size_t size);
    std::string HexDigest(); // lower-case; the stream starts over afterwards

private:
    md5_ctx m_ctx;
};

std::string Md5OfText(const std::string& text);

// SHA-256 of streamed data (OpenSSL), for the signed release's lists.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    void Update(const void* data, std::size_t size);
    std::string HexDigest(); // lower-case; empty when the library failed

private:
    void* m_ctx; // EVP_MD_CTX
    bool m_failed = false;
};

std::string Sha256OfText(const std::string& text);

// A file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    static FileHandle OpenRead(const std::filesystem::path& path);
    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    // Reads up to size bytes, retrying interrupted reads; -1 on error, 0 at the end.
    long long Read(void* buffer, std::size_t size);
    bool WriteAll(const void* data, std::size_t size);
    bool Close(); // false when closing reported an error (a late write failure)

private:
    int m_fd = -1;
};

// MD5 of a whole file, and its SHA-256 in the same pass when sha256 is given; false
// (with errorText) when it cannot be read.
bool Md5OfFile(const std::filesystem::path& path, char* buffer, std::string& md5,
               std::uint64_t& bytes, std::string& errorText, std::string* sha256 = nullptr);

// SHA-256 of a whole file alone; false (with errorText) when it cannot be read.
bool Sha256OfFile(const std::filesystem::path& path, char* buffer, std::string& sha256,
                  std::uint64_t& bytes, std::string& errorText);

} // namespace publish
