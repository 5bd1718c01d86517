/*
 * ZipBuilder sends every entry through Begin, Write and End on one minizip handle; a failing step
 * clears m_ok, which is never set again. The functions below it work on the finished file instead:
 * LocateZipEntry finds an entry's offsets through the central directory, and the others overwrite
 * bytes in place at those offsets. The archive must therefore be closed before they are used, as
 * the directory is not written until then.
 */
#include "tests/support/ZipBuilder.h"

#include "tests/support/HttpServer.h"

#include <minizip/zip.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

ZipBuilder::ZipBuilder(const std::string& hostPath) {
    std::error_code ec;
    std::filesystem::remove(hostPath, ec);
    m_zip = zipOpen64(hostPath.c_str(), APPEND_STATUS_CREATE);
    m_ok = m_zip != nullptr;
}

ZipBuilder::~ZipBuilder() {
    Close();
}

// Write and End may follow only when this returns true; after Close the null handle makes it
// return false and m_ok stays as it was.
bool ZipBuilder::Begin(const std::string& name, bool deflate) {
    if (!m_zip)
        return false;
    zip_fileinfo info{};
    info.tmz_date.tm_mday = 1; // a valid DOS date: 1 January 1980
    int method = deflate ? Z_DEFLATED : 0;
    int level = deflate ? Z_DEFAULT_COMPRESSION : 0;
    if (zipOpenNewFileInZip(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                            level) != ZIP_OK) {
        m_ok = false;
        return false;
    }
    return true;
}

// size is narrowed to unsigned, so callers pass limited pieces.
void ZipBuilder::Write(const char* data, size_t size) {
    if (size > 0 && zipWriteInFileInZip(m_zip, data, static_cast<unsigned>(size)) != ZIP_OK)
        m_ok = false;
}

void ZipBuilder::End() {
    if (zipCloseFileInZip(m_zip) != ZIP_OK)
        m_ok = false;
}

// Empty content skips the loop but still leaves an entry of size 0.
ZipBuilder& ZipBuilder::AddFile(const std::string& name, const std::string& content, bool deflate) {
    if (!Begin(name, deflate))
        return *this;
    constexpr size_t kPiece = 1 << 20;
    for (size_t done = 0; done < content.size(); done += kPiece)
        Write(content.data() + done, std::min(kPiece, content.size() - done));
    End();
    return *this;
}

ZipBuilder& ZipBuilder::AddGeneratedFile(const std::string& name, uint64_t size, bool deflate) {
    if (!Begin(name, deflate))
        return *this;
    std::vector<char> piece(1 << 16);
    for (uint64_t done = 0; done < size;) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - done));
        // The byte depends on its position in the entry, not in the piece, so changing the piece
        // size leaves the content the same.
        for (size_t i = 0; i < count; ++i)
            piece[i] = GeneratedByte(done + i);
        Write(piece.data(), count);
        done += count;
    }
    End();
    return *this;
}

ZipBuilder& ZipBuilder::AddFolder(const std::string& name) {
    std::string folder = name;
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    if (Begin(folder, false))
        End();
    return *this;
}

// Can be called again: the handle is dropped even when zipClose fails, and later calls, the
// destructor's included, just return the same result.
bool ZipBuilder::Close() {
    if (m_zip) {
        if (zipClose(m_zip, nullptr) != ZIP_OK)
            m_ok = false;
        m_zip = nullptr;
    }
    return m_ok;
}

namespace {

// Reads from the highest byte down: 34 12 becomes 0x12, then 0x1234. The caller makes sure that at
// + width lies inside bytes; the cast keeps bytes above 0x7F from turning negative.
uint32_t Le(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

std::string LeBytes(uint32_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A file that cannot be opened gives "", which LocateZipEntry refuses as too short.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// With duplicate names the first one in the directory wins. The sizes and method returned are
// those the central header claims.
std::optional<ZipEntryLocation> LocateZipEntry(const std::string& zipPath,
                                               const std::string& name) {
    const std::string zip = ReadAll(zipPath);
    // Also keeps the subtraction below from wrapping around.
    if (zip.size() < 22)
        return std::nullopt;
    // The end record is the last "PK\5\6" that leaves room for its 22 bytes.
    size_t end = zip.size() - 22;
    // Searches backwards because an archive comment may follow the end record.
    while (Le(zip, end, 4) != 0x06054b50) {
        if (end == 0)
            return std::nullopt;
        --end;
    }
    // The end record holds the entry count at 10 and the directory's offset at 16.
    const uint32_t entries = Le(zip, end + 10, 2);
    size_t at = Le(zip, end + 16, 4);
    for (uint32_t i = 0; i < entries; ++i) {
        // 46 is the fixed part of a central header; name, extra field and comment follow it.
        if (at + 46 > zip.size() || Le(zip, at, 4) != 0x02014b50)
            return std::nullopt;
        const uint32_t nameLength = Le(zip, at + 28, 2);
        const uint32_t extraLength = Le(zip, at + 30, 2);
        const uint32_t commentLength = Le(zip, at + 32, 2);
        if (at + 46 + nameLength > zip.size())
            return std::nullopt;
        if (zip.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) {
            ZipEntryLocation location;
            location.centralHeader = at;
            location.method = static_cast<uint16_t>(Le(zip, at + 10, 2));
            location.compressedSize = Le(zip, at + 20, 4);
            location.uncompressedSize = Le(zip, at + 24, 4);
            location.localHeader = Le(zip, at + 42, 4);
            const size_t local = location.localHeader;
            if (local + 30 > zip.size() || Le(zip, local, 4) != 0x04034b50)
                return std::nullopt;
            // Uses the local header's own lengths, since its extra field may differ from the
            // central one. A header at 0 with a 5-byte name and no extra field puts the data at
            // 35.
            location.data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
            return location;
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    return std::nullopt;
}

// Refuses entries without data and an index past the end. Inverting all bits always changes the
// byte, and a second flip restores it.
bool FlipEntryDataByte(const std::string& zipPath, const std::string& name,
                       std::optional<uint32_t> index) {
    auto location = LocateZipEntry(zipPath, name);
    if (!location || location->compressedSize == 0)
        return false;
    // 9 bytes of data give index 4, a single byte gives index 0.
    const uint32_t at = index.value_or(location->compressedSize / 2);
    if (at >= location->compressedSize)
        return false;
    std::string zip = ReadAll(zipPath);
    const uint64_t offset = location->data + at;
    return PatchHostFile(zipPath, offset, std::string(1, static_cast<char>(zip[offset] ^ 0xFF)));
}

// The two sizes are adjacent in both headers. The central one has an extra 2-byte version field
// near its start, hence 20 against 18; the method and flags below shift likewise. Afterwards
// LocateZipEntry returns the claimed sizes, so FlipEntryDataByte picks its middle from them.
bool SetEntryClaimedSizes(const std::string& zipPath, const std::string& name,
                          uint32_t compressedSize, uint32_t uncompressedSize) {
    auto location = LocateZipEntry(zipPath, name);
    if (!location)
        return false;
    const std::string sizes = LeBytes(compressedSize, 4) + LeBytes(uncompressedSize, 4);
    return PatchHostFile(zipPath, location->localHeader + 18, sizes) &&
           PatchHostFile(zipPath, location->centralHeader + 20, sizes);
}

bool SetEntryMethod(const std::string& zipPath, const std::string& name, uint16_t method) {
    auto location = LocateZipEntry(zipPath, name);
    if (!location)
        return false;
    return PatchHostFile(zipPath, location->localHeader + 8, LeBytes(method, 2)) &&
           PatchHostFile(zipPath, location->centralHeader + 10, LeBytes(method, 2));
}

// Replaces all 16 flag bits, so any that were set before are lost unless flags repeats them.
bool SetEntryFlags(const std::string& zipPath, const std::string& name, uint16_t flags) {
    auto location = LocateZipEntry(zipPath, name);
    if (!location)
        return false;
    return PatchHostFile(zipPath, location->localHeader + 6, LeBytes(flags, 2)) &&
           PatchHostFile(zipPath, location->centralHeader + 8, LeBytes(flags, 2));
}

// A size above the present one extends the file with zeros.
bool TruncateHostFile(const std::string& path, uint64_t size) {
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    return !ec;
}

// Opening for both in and out keeps the existing content and fails when the file is missing, so a
// patch never creates one.
bool PatchHostFile(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return false;
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// An empty file gives 0 too.
uint64_t HostFileSize(const std::string& path) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

} // namespace testsupport
