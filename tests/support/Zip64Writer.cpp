/*
 * Each Add call wraps its content in a callback that AddEntry pulls piece by piece, writing a
 * local header with blank values, then the data, then seeking back to fill the blanks in. AddEntry
 * also remembers each entry in m_entries, from which Close writes the directory, so the archive is
 * complete only after Close. A failed write clears m_ok for good: later writes do nothing and
 * Close reports false.
 */
#include "tests/support/Zip64Writer.h"

#include <algorithm>
#include <string_view>
#include <zlib.h>

namespace testsupport {

namespace {

constexpr uint16_t kZip64Version = 45;
constexpr uint16_t kDosTime = 0;                        // 00:00:00
// The year counts from 1980 in the top bits: 44 is 2024, then month 1 and day 1.
constexpr uint16_t kDosDate = (44 << 9) | (1 << 5) | 1; // 2024-01-01
constexpr uint32_t kNoSize = 0xFFFFFFFFu;
constexpr size_t kPiece = 1 << 20;

// Lowest byte first, cut to the given width: Le(0x04034b50, 4) gives 'P', 'K', 3, 4.
std::string Le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

} // namespace

Zip64Writer::Zip64Writer(const std::string& hostPath)
    : m_file(std::fopen(hostPath.c_str(), "wb")), m_ok(m_file != nullptr) {}

// Only releases the file when Close has not run; no directory is written here.
Zip64Writer::~Zip64Writer() {
    if (m_file)
        std::fclose(m_file);
}

// m_ok is tested first, so a file that could not be opened never reaches fwrite.
void Zip64Writer::Put(const std::string& bytes) {
    if (m_ok && std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        m_ok = false;
}

// next(last) returns a view of the next piece and sets last on the final one. The view must stay
// valid until the next call, and its length must fit zlib's uInt.
template <typename Source>
void Zip64Writer::AddEntry(const std::string& name, bool compress, Source&& next) {
    if (!m_ok)
        return;
    Entry entry;
    entry.name = name;
    entry.method = compress ? Z_DEFLATED : 0;
    entry.localHeader = static_cast<uint64_t>(::ftello(m_file));
    // Sizes and CRC are filled in once the data is written.
    Put(Le(0x04034b50, 4) + Le(kZip64Version, 2) + Le(0, 2) + Le(entry.method, 2) +
        Le(kDosTime, 2) + Le(kDosDate, 2) + Le(0, 4) + Le(kNoSize, 4) + Le(kNoSize, 4) +
        Le(name.size(), 2) + Le(20, 2) + name + Le(1, 2) + Le(16, 2) + Le(0, 8) + Le(0, 8));
    const uint64_t dataStart = static_cast<uint64_t>(::ftello(m_file));

    z_stream z{};
    // Negative window bits give a raw deflate stream, the form zip stores, without zlib's header
    // and checksum. Level 1 favours speed.
    if (compress && deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        m_ok = false;
        return;
    }
    std::string out(kPiece, '\0');
    uLong crc = crc32(0, nullptr, 0);
    for (bool last = false; m_ok && !last;) {
        const std::string_view piece = next(last);
        entry.uncompressedSize += piece.size();
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()),
                    static_cast<uInt>(piece.size()));
        if (!compress) {
            Put(std::string(piece));
            continue;
        }
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        // A completely filled output buffer may mean that deflate has more to give, so it runs
        // again until some room is left; only then is the piece used up.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            ::deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            Put(out.substr(0, out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    if (compress)
        deflateEnd(&z);
    entry.crc = static_cast<uint32_t>(crc);
    const uint64_t dataEnd = static_cast<uint64_t>(::ftello(m_file));
    // Taken from file positions, so it holds for stored and deflated data alike.
    entry.compressedSize = dataEnd - dataStart;

    ::fseeko(m_file, static_cast<off_t>(entry.localHeader + 14), SEEK_SET);
    // The CRC sits at 14, after the 4-byte signature and five 2-byte fields.
    Put(Le(entry.crc, 4));
    ::fseeko(m_file, static_cast<off_t>(entry.localHeader + 30 + name.size() + 4), SEEK_SET);
    // Skips the 30 fixed bytes, the name and the extra field's 4-byte id and length: with a 5-byte
    // name this is 39 bytes into the header. The uncompressed size comes first.
    Put(Le(entry.uncompressedSize, 8) + Le(entry.compressedSize, 8));
    ::fseeko(m_file, static_cast<off_t>(dataEnd), SEEK_SET);
    m_entries.push_back(entry);
}

// The whole content is one piece. Empty content still makes one call with last set, so the deflate
// stream gets its ending.
Zip64Writer& Zip64Writer::AddFile(const std::string& name, const std::string& content,
                                  bool deflate) {
    AddEntry(name, deflate, [&](bool& last) {
        last = true;
        return std::string_view(content);
    });
    return *this;
}

// 2.5 MiB goes out as 1, 1 and 0.5 MiB, with last set on the third piece; size 0 gives one empty
// piece.
Zip64Writer& Zip64Writer::AddZeros(const std::string& name, uint64_t size) {
    const std::string zeros(kPiece, '\0');
    uint64_t left = size;
    AddEntry(name, true, [&](bool& last) {
        const uint64_t now = std::min<uint64_t>(left, zeros.size());
        left -= now;
        last = left == 0;
        return std::string_view(zeros.data(), static_cast<size_t>(now));
    });
    return *this;
}

bool Zip64Writer::Close() {
    if (!m_file)
        return false;
    const uint64_t directoryStart = static_cast<uint64_t>(::ftello(m_file));
    // The extra field is 28 bytes: 4 for id and length, then three 8-byte values.
    for (const Entry& e : m_entries)
        Put(Le(0x02014b50, 4) + Le(kZip64Version, 2) + Le(kZip64Version, 2) + Le(0, 2) +
            Le(e.method, 2) + Le(kDosTime, 2) + Le(kDosDate, 2) + Le(e.crc, 4) + Le(kNoSize, 4) +
            Le(kNoSize, 4) + Le(e.name.size(), 2) + Le(28, 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
            Le(0, 4) + Le(kNoSize, 4) + e.name + Le(1, 2) + Le(24, 2) + Le(e.uncompressedSize, 8) +
            Le(e.compressedSize, 8) + Le(e.localHeader, 8));
    const uint64_t endRecord = static_cast<uint64_t>(::ftello(m_file));
    const uint64_t directorySize = endRecord - directoryStart;
    // 44 is the length of the record after its first 12 bytes (signature and this length).
    Put(Le(0x06064b50, 4) + Le(44, 8) + Le(kZip64Version, 2) + Le(kZip64Version, 2) + Le(0, 4) +
        Le(0, 4) + Le(m_entries.size(), 8) + Le(m_entries.size(), 8) + Le(directorySize, 8) +
        Le(directoryStart, 8));
    Put(Le(0x07064b50, 4) + Le(0, 4) + Le(endRecord, 8) + Le(1, 4));
    Put(Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(kNoSize, 4) +
        Le(kNoSize, 4) + Le(0, 2));
    // fclose flushes buffered bytes, so a full disk may show only here.
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return m_ok && closed;
}

} // namespace testsupport
