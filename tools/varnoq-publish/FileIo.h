#pragma once
// Plain file handles with RAII, the MD5 of streamed data, and the copy buffer size.
#include "platform/HostFiles.h"
#include "platform/Md5Stream.h"
#include "platform/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace publish {

// Large enough that a read costs little per byte, small enough that memory stays flat.
constexpr std::size_t kIoBufferBytes = 1 << 20;

class Md5Stream {
public:
    Md5Stream() : m_md5(std::make_unique<platform::Md5Stream>()) {}
    void Update(const void* data, std::size_t size);
    std::string HexDigest(); // lower-case; the stream starts over afterwards

private:
    std::unique_ptr<platform::Md5Stream> m_md5;
};

std::string Md5OfText(const std::string& text);

// SHA-256 of streamed data, for the signed release's lists.
class Sha256Stream {
public:
    void Update(const void* data, std::size_t size) { m_sha.Update(data, size); }
    std::string HexDigest(); // lower-case; empty when the library failed

private:
    platform::Sha256Stream m_sha;
};

std::string Sha256OfText(const std::string& text);

using FileHandle = platform::HostFile;

// MD5 of a whole file, and its SHA-256 and CRC-32 in the same pass when sha256 or crc
// is given; false (with errorText) when it cannot be read.
bool Md5OfFile(const std::filesystem::path& path, char* buffer, std::string& md5,
               std::uint64_t& bytes, std::string& errorText, std::string* sha256 = nullptr,
               std::uint32_t* crc = nullptr);

// SHA-256 of a whole file alone; false (with errorText) when it cannot be read.
bool Sha256OfFile(const std::filesystem::path& path, char* buffer, std::string& sha256,
                  std::uint64_t& bytes, std::string& errorText);

} // namespace publish
