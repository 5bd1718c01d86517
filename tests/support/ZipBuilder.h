#pragma once
// Zip archives for tests, written with minizip's zip interface, and helpers that damage
// an archive on purpose (truncate it, flip data bytes, lie about sizes or methods).
#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

class ZipBuilder {
public:
    // Creates (or replaces) the archive at hostPath; Ok() tells whether it could.
    explicit ZipBuilder(const std::string& hostPath);
    ~ZipBuilder(); // closes the archive when Close was not called
    ZipBuilder(const ZipBuilder&) = delete;
    ZipBuilder& operator=(const ZipBuilder&) = delete;

    // Any name is stored as given (traversal names, backslashes, 300-byte names).
    ZipBuilder& AddFile(const std::string& name, const std::string& content, bool deflate = true);
    // size bytes of GeneratedByte() (HttpServer.h), written in pieces.
    ZipBuilder& AddGeneratedFile(const std::string& name, uint64_t size, bool deflate = true);
    // A folder entry; a trailing '/' is added when name has no trailing separator.
    ZipBuilder& AddFolder(const std::string& name);

    // Writes the central directory; true when every step so far succeeded.
    bool Close();
    bool Ok() const { return m_ok; }

private:
    bool Begin(const std::string& name, bool deflate);
    void Write(const char* data, size_t size);
    void End();

    void* m_zip = nullptr;
    bool m_ok = false;
};

// Where an entry lies in an archive (no zip64), found through the central directory.
struct ZipEntryLocation {
    uint64_t centralHeader = 0;
    uint64_t localHeader = 0;
    uint64_t data = 0; // first byte of the stored (possibly compressed) data
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t method = 0;
};
std::optional<ZipEntryLocation> LocateZipEntry(const std::string& zipPath, const std::string& name);

// XORs one byte of the entry's stored data with 0xFF (index from the start of the data;
// default: the middle). For a stored entry this breaks the CRC; for a deflated one it
// usually breaks the inflate stream.
bool FlipEntryDataByte(const std::string& zipPath, const std::string& name,
                       std::optional<uint32_t> index = std::nullopt);
// Rewrites the sizes an entry claims, in its local and central headers.
bool SetEntryClaimedSizes(const std::string& zipPath, const std::string& name,
                          uint32_t compressedSize, uint32_t uncompressedSize);
// Rewrites the compression method, in its local and central headers.
bool SetEntryMethod(const std::string& zipPath, const std::string& name, uint16_t method);
// Rewrites the general-purpose flags (bit 0: encrypted), in its local and central headers.
bool SetEntryFlags(const std::string& zipPath, const std::string& name, uint16_t flags);

// Host file helpers.
bool TruncateHostFile(const std::string& path, uint64_t size);
bool PatchHostFile(const std::string& path, uint64_t offset, const std::string& bytes);
uint64_t HostFileSize(const std::string& path); // 0 when missing

} // namespace testsupport
