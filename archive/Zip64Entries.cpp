/*
 * Finds the entries of a zip archive whose 32-bit fields hold the zip64 marker, and streams the
 * data of such an entry with zlib. ReadZip64Entries gets the directory's offset and header count
 * from FindDirectory, steps from header to header and records the widened values by header offset.
 * ReadZip64EntryData takes one such record, goes through the local header to the data and pushes
 * stored or inflated bytes to the sink while counting them and updating a CRC. Each call opens its
 * own stream, so the Zip64Entry is all that passes between the two.
 */
#include "archive/Zip64Entries.h"

#include "archive/ArchiveWalk.h"
#include "platform/Files.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kChunk = 65536;

// Little-endian on any host: the bytes 50 4b 05 06 give 0x06054b50. More than 8 bytes would not
// fit the result.
uint64_t Le(const unsigned char* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// A short read is a failure, so a range that runs past the end of the file gives false.
bool ReadAt(std::FILE* f, uint64_t offset, void* buffer, size_t size) {
    return ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 &&
           std::fread(buffer, 1, size, f) == size;
}

// Where the central directory lies and how many headers it holds.
bool FindDirectory(std::FILE* f, uint64_t& offset, uint64_t& count) {
    if (::fseeko(f, 0, SEEK_END) != 0)
        return false;
    const uint64_t size = static_cast<uint64_t>(::ftello(f));
    // The end record is 22 bytes plus a comment of at most 65535, so it cannot start further back
    // than this.
    const uint64_t tail = std::min<uint64_t>(size, 22 + 65535);
    std::vector<unsigned char> buffer(tail);
    // The test for 22 bytes also keeps the subtraction in the loop below from wrapping.
    if (tail < 22 || !ReadAt(f, size - tail, buffer.data(), tail))
        return false;
    // Scans backwards from the last place a record fits, so the signature nearest the file's end
    // wins. A 22-byte tail gives one pass, with i at 0.
    for (uint64_t i = tail - 22 + 1; i-- > 0;) {
        const unsigned char* end = buffer.data() + i;
        if (Le(end, 4) != kEndSignature)
            continue;
        const uint64_t endOffset = size - tail + i;
        offset = Le(end + 16, 4);
        count = Le(end + 10, 2);
        unsigned char locator[20];
        // The zip64 locator is the 20 bytes right before the end record. Without it the 32-bit
        // offset and 16-bit count read above stand.
        if (endOffset >= 20 && ReadAt(f, endOffset - 20, locator, sizeof locator) &&
            Le(locator, 4) == kZip64LocatorSignature) {
            unsigned char record[56];
            // Once a locator is found, an unreadable zip64 record fails the search instead of
            // falling back to the narrow values.
            if (!ReadAt(f, Le(locator + 8, 8), record, sizeof record) ||
                Le(record, 4) != kZip64EndSignature)
                return false;
            count = Le(record + 32, 8);
            offset = Le(record + 48, 8);
        }
        return true;
    }
    return false;
}

} // namespace

bool ReadZip64Entries(const std::wstring& path, std::map<uint64_t, Zip64Entry>& entries) {
    entries.clear();
    platform::FileStream f = platform::OpenFile(path, "rb");
    uint64_t at = 0;
    uint64_t count = 0;
    if (!f || !FindDirectory(f.get(), at, count))
        return false;
    std::vector<unsigned char> extra;
    // The count comes from the archive, so each header's signature is checked too. After a false
    // return the map may still hold entries found before the failure.
    for (uint64_t n = 0; n < count; ++n) {
        unsigned char header[46];
        if (!ReadAt(f.get(), at, header, sizeof header) || Le(header, 4) != kCentralSignature)
            return false;
        const uint64_t nameLength = Le(header + 28, 2);
        const uint64_t extraLength = Le(header + 30, 2);
        const uint64_t commentLength = Le(header + 32, 2);
        Zip64Entry entry{Le(header + 42, 4), Le(header + 20, 4), Le(header + 24, 4)};
        const bool zip64 = entry.localHeader == kZip64Marker ||
                           entry.compressedSize == kZip64Marker ||
                           entry.uncompressedSize == kZip64Marker;
        if (zip64) {
            extra.resize(extraLength);
            if (!ReadAt(f.get(), at + 46 + nameLength, extra.data(), extra.size()))
                return false;
            for (size_t i = 0; i + 4 <= extra.size();) {
                const uint64_t id = Le(&extra[i], 2);
                const size_t length = Le(&extra[i + 2], 2);
                // A field that claims more bytes than the block has left ends the parse; values
                // taken from earlier fields stay.
                if (i + 4 + length > extra.size())
                    break;
                if (id == kZip64ExtraId) {
                    // If only uncompressedSize and localHeader hold the marker, the first 8 bytes
                    // go to the former and the next 8 to the latter; compressedSize is passed over
                    // without moving p.
                    const unsigned char* p = &extra[i + 4];
                    const unsigned char* end = p + length;
                    // Only the values whose 32-bit field holds the marker follow, in order.
                    for (uint64_t* value :
                         {&entry.uncompressedSize, &entry.compressedSize, &entry.localHeader})
                        if (*value == kZip64Marker && p + 8 <= end) {
                            *value = Le(p, 8);
                            p += 8;
                        }
                }
                i += 4 + length;
            }
            entries[at] = entry;
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    return true;
}

// The caller must pass written as 0: it is added to here, never reset, and compared with the
// entry's size at the end. writeFailed is only ever set to true.
int ReadZip64EntryData(const std::wstring& path, const Zip64Entry& entry, int method, uint32_t crc,
                       EntryBytesSink& out, uint64_t& written, bool& writeFailed) {
    platform::FileStream f = platform::OpenFile(path, "rb");
    unsigned char local[30];
    if (!f || !ReadAt(f.get(), entry.localHeader, local, sizeof local))
        return UNZ_ERRNO;
    if (Le(local, 4) != kLocalSignature)
        return UNZ_BADZIPFILE;
    // The name and extra lengths are taken from the local header because they may differ from the
    // central ones. A header at 1000 with a name of 8 and an extra of 20 puts the data at 1058.
    const uint64_t data = entry.localHeader + 30 + Le(local + 26, 2) + Le(local + 28, 2);
    if (::fseeko(f.get(), static_cast<off_t>(data), SEEK_SET) != 0)
        return UNZ_ERRNO;

    z_stream z{};
    // Negative window bits select raw deflate, as zip entries carry no zlib header. Any other
    // method is copied through as stored.
    if (method == Z_DEFLATED && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return UNZ_INTERNALERROR;
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> output(kChunk);
    uLong check = crc32(0, nullptr, 0);
    uint64_t left = entry.compressedSize;
    int result = UNZ_OK;
    bool ended = false;
    auto emit = [&](const unsigned char* bytes, size_t size) {
        check = crc32(check, bytes, static_cast<uInt>(size));
        written += size;
        if (!out.Write(bytes, size)) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    while (result == UNZ_OK && left > 0 && !ended) {
        const size_t now = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
        if (std::fread(in.data(), 1, now, f.get()) != now) {
            result = UNZ_ERRNO;
            break;
        }
        left -= now;
        if (method != Z_DEFLATED) {
            if (!emit(in.data(), now))
                result = UNZ_ERRNO;
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(now);
        // Runs again while the output came back full, since zlib may hold more, or while input is
        // left.
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR alone only means that no progress was possible, as when the input ran
            // out just as the output filled. With both input and room left it would repeat
            // forever, so that counts as damage.
            const bool stuck = rc == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out > 0;
            if ((rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) || stuck) {
                result = Z_DATA_ERROR;
                break;
            }
            if (!emit(output.data(), output.size() - z.avail_out)) {
                result = UNZ_ERRNO;
                break;
            }
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
        } while (z.avail_out == 0 || z.avail_in > 0);
    }
    // Deflated data that ends before its stream does is as damaged as a wrong CRC.
    if (result == UNZ_OK && method == Z_DEFLATED && !ended)
        result = UNZ_CRCERROR;
    // The loops leave by break and not by return, so failed transfers also get here and free
    // zlib's state.
    if (method == Z_DEFLATED)
        inflateEnd(&z);
    if (result == UNZ_OK && (written != entry.uncompressedSize || check != crc))
        result = UNZ_CRCERROR;
    return result;
}
