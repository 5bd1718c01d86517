/*
 * Packs the game's files into one zip, reusing what an earlier package already holds. For each
 * file WritePackage asks EarlierEntries whether the same bytes are there; if so EntryWriter copies
 * the compressed bytes across, otherwise it reads, hashes and, where it pays, deflates the file.
 * Both ways open the new entry in minizip's raw mode, so the size and CRC-32 are handed over when
 * the entry is closed. Files go one after another and share one buffer and one Deflater. The
 * archive's comment is written at the close, and ReadPackageComment reads it back.
 */
#include "PackageWriter.h"

#include "FileIo.h"
#include "platform/LocalTime.h"
#include "platform/ZipFiles.h"

#include <algorithm>
#include <map>
#include <memory>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace publish {

namespace {

// General purpose flag bit 11: the entry's name is UTF-8. Set for names beyond ASCII so
// that other tools read them as the launcher does.
unsigned long NameEncodingFlag(const std::string& name) {
    // The loop variable is unsigned because plain char may be signed, and then no byte would ever
    // compare as 0x80 or more.
    for (unsigned char c : name)
        if (c >= 0x80)
            return 1ul << 11;
    return 0;
}

// The high byte, 3, names Unix as the system that made the entry; the low byte, 20, stands for
// version 2.0 of the zip format.
constexpr uLong kMadeByUnix = (3u << 8) | 20u; // keeps the permission bits readable

// A file that does not shrink below this share of its first block is stored.
bool WorthDeflating(std::size_t in, std::size_t out) {
    // The saving must be more than a fiftieth: 1000000 bytes have to come out below 980000. Under
    // 50 bytes the division gives 0, and saving one byte is enough.
    return out < in - in / 50;
}

// Owns the output handle. A return before Close() lets the destructor close the archive without a
// comment; the file stays on disk, so the caller must go by the Outcome and not by the file being
// there.
class ZipArchive {
public:
    explicit ZipArchive(const fs::path& path) : m_zip(platform::CreateZip(path)) {}
    ~ZipArchive() {
        if (m_zip)
            zipClose(m_zip, nullptr);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    zipFile Get() const { return m_zip; }
    int Close(const std::string& comment) {
        int result = zipClose(m_zip, comment.c_str());
        // The handle is spent whatever zipClose returned; clearing it keeps the destructor from
        // closing it again.
        m_zip = nullptr;
        return result;
    }

private:
    zipFile m_zip;
};

// One deflate stream reused for all files, which saves setting up zlib's memory for each. Reset()
// has to come before each file's first Feed(), since a finished stream takes no more input and an
// abandoned one still holds the last file's state.
class Deflater {
public:
    explicit Deflater(int level) : m_level(level) {
        // At level 0 no stream is set up and Enabled() stays false, so files are stored. The
        // negative window bits ask for raw deflate data without zlib's header and trailer, as zip
        // entries need it.
        if (level > 0)
            m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (m_ready)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool Enabled() const { return m_ready; }
    void Reset() { deflateReset(&m_stream); }

    // Feeds data with flush and hands every produced byte to sink; false on failure.
    template <typename Sink>
    bool Feed(const unsigned char* data, std::size_t size, int flush, Sink&& sink) {
        m_stream.next_in = const_cast<unsigned char*>(data);
        m_stream.avail_in = static_cast<uInt>(size);
        for (;;) {
            m_stream.next_out = m_out;
            m_stream.avail_out = sizeof m_out;
            int result = deflate(&m_stream, flush);
            // Z_BUF_ERROR is no failure here: it only says that this round could make no progress,
            // as when the round before had filled m_out exactly and nothing was left.
            if (result == Z_STREAM_ERROR)
                return false;
            std::size_t produced = sizeof m_out - m_stream.avail_out;
            if (produced > 0 && !sink(m_out, produced))
                return false;
            // Finishing lasts until zlib reports the stream's end. Otherwise the input must be
            // used up and m_out must have room left: a full m_out, 262144 bytes, may mean that
            // more output is waiting, so another round is run.
            if (flush == Z_FINISH ? result == Z_STREAM_END
                                  : m_stream.avail_in == 0 && m_stream.avail_out != 0)
                return true;
        }
    }

private:
    int m_level;
    bool m_ready = false;
    z_stream m_stream{};
    unsigned char m_out[256 * 1024];
};

// Reads until size bytes or the end; -1 on error.
long long ReadFull(FileHandle& file, unsigned char* buffer, std::size_t size) {
    std::size_t total = 0;
    // A single read may return less than was asked for. Looping makes a short total mean the end
    // of the file, which EntryWriter::Write relies on.
    while (total < size) {
        long long got = file.Read(buffer + total, size - total);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(total);
}

zip_fileinfo EntryInfo(const GameFile& file) {
    zip_fileinfo info{};
    std::tm local{};
    const std::time_t modified = static_cast<std::time_t>(file.modified);
    // tm_year counts from 1900, so 80 is 1980. An earlier or unconvertible time becomes midnight
    // on 1 January 1980.
    if (!platform::ToLocalTime(modified, local) || local.tm_year < 80) {
        // The zip format's dates start in 1980.
        local = std::tm{};
        local.tm_mday = 1;
        local.tm_year = 80;
    }
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    // minizip takes months from 0 as std::tm does, but the year is passed in full: 80 becomes
    // 1980.
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    // The upper 16 bits hold the Unix mode, with octal 0100000 marking a regular file: mode 0755
    // gives 0x81ED, stored as 0x81ED0000.
    info.external_fa = static_cast<uLong>(0100000u | file.mode) << 16;
    return info;
}

// The entries of an earlier package, found by name. Its list says which bytes each
// entry was packed from.
class EarlierEntries {
public:
    explicit EarlierEntries(const EarlierPackage& earlier) : m_md5s(earlier.md5s) {
        // Without an earlier package, or with one that does not open, m_zip stays null and Holds()
        // is false for each file, so everything is packed anew.
        if (earlier.path.empty() || !(m_zip = platform::OpenZipForReading(earlier.path)))
            return;
        char name[1024];
        for (int result = unzGoToFirstFile(m_zip); result == UNZ_OK;
             result = unzGoToNextFile(m_zip)) {
            unz_file_info64 info{};
            unz64_file_pos position{};
            // The positions are kept so that Holds() can jump to an entry without scanning the
            // directory for each file. A name too long for the buffer is left out and its file
            // packed anew; of two equal names the first one stays.
            if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) ==
                    UNZ_OK &&
                info.size_filename < sizeof name && unzGetFilePos64(m_zip, &position) == UNZ_OK)
                m_positions.emplace(std::string(name, info.size_filename), position);
        }
    }
    ~EarlierEntries() {
        if (m_zip)
            unzClose(m_zip);
    }
    EarlierEntries(const EarlierEntries&) = delete;
    EarlierEntries& operator=(const EarlierEntries&) = delete;

    unzFile Zip() const { return m_zip; }

    // Goes to file's entry when it holds exactly file's bytes as listed and hashed: the
    // list's MD5, the name, the size and the CRC-32 all agree, and it is stored or
    // deflated without encryption.
    bool Holds(const GameFile& file, unz_file_info64& info) {
        const auto md5 = m_md5s.find(file.listPath);
        const auto position = m_positions.find(file.relative);
        // The order matters: both iterators are tested before they are used. Success leaves the
        // earlier zip standing on this entry, which CopyRaw then opens, so no other lookup may
        // come between.
        if (!m_zip || md5 == m_md5s.end() || md5->second != file.md5 ||
            position == m_positions.end() || unzGoToFilePos64(m_zip, &position->second) != UNZ_OK)
            return false;
        char name[1024];
        info = unz_file_info64{};
        // Bit 0 of the flag marks encryption. A stored entry must also have equal compressed and
        // plain sizes, since its bytes are copied as they are.
        return unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) ==
                   UNZ_OK &&
               std::string(name, std::min<std::size_t>(info.size_filename, sizeof name)) ==
                   file.relative &&
               info.uncompressed_size == file.size && info.crc == file.crc32 &&
               (info.compression_method == 0 || info.compression_method == Z_DEFLATED) &&
               (info.flag & 1) == 0 &&
               (info.compression_method != 0 || info.compressed_size == file.size);
    }

private:
    // A reference into the EarlierPackage given to the constructor, which must outlive this
    // object.
    const std::map<std::string, std::string>& m_md5s;
    unzFile m_zip = nullptr;
    std::map<std::string, unz64_file_pos> m_positions;
};

// Writes one entry per call into a zip it does not own. The deflater and the buffer are borrowed
// and overwritten by each file, so one writer serves one file at a time.
class EntryWriter {
public:
    EntryWriter(zipFile zip, int level, Deflater& deflater, std::vector<unsigned char>& buffer,
                const std::atomic<bool>& cancel)
        : m_zip(zip), m_level(level), m_deflater(deflater), m_buffer(buffer), m_cancel(cancel) {}

    Outcome Write(const GameFile& file) {
        Start();
        FileHandle in = FileHandle::OpenRead(file.hostPath);
        if (!in.IsOpen())
            return ReadFailure(file);
        long long got = ReadFull(in, m_buffer.data(), m_buffer.size());
        if (got < 0)
            return ReadFailure(file);
        std::size_t first = static_cast<std::size_t>(got);
        // A file of exactly the buffer's size is not yet at its end here; the loop below then
        // reads 0 bytes and finishes the stream.
        bool atEnd = first < m_buffer.size();
        Account(m_buffer.data(), first);

        // Deflate the first block before the entry is opened: its result picks the method.
        std::vector<unsigned char> firstOut;
        bool deflated = false;
        if (m_deflater.Enabled() && first > 0) {
            m_deflater.Reset();
            auto collect = [&](const unsigned char* data, std::size_t size) {
                firstOut.insert(firstOut.end(), data, data + size);
                return true;
            };
            // Z_SYNC_FLUSH pushes out all output for this block, so firstOut's size is a true
            // measure, and keeps the stream open for the next block. A file that ends within the
            // block is finished at once.
            if (!m_deflater.Feed(m_buffer.data(), first, atEnd ? Z_FINISH : Z_SYNC_FLUSH, collect))
                return ZipFailure(file, Z_STREAM_ERROR);
            deflated = WorthDeflating(first, firstOut.size());
        }
        const zip_fileinfo info = EntryInfo(file);
        // The 1 after the level selects raw mode: minizip takes the bytes as already compressed
        // and computes neither CRC nor plain size. Zip64 fields are requested from 0xffffffff
        // bytes up, where the 32-bit sizes no longer serve.
        int result = zipOpenNewFileInZip4_64(
            m_zip, file.relative.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
            deflated ? Z_DEFLATED : 0, deflated ? m_level : 0, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
            nullptr, 0, kMadeByUnix, NameEncodingFlag(file.relative),
            file.size >= 0xffffffffULL ? 1 : 0);
        if (result != ZIP_OK)
            return ZipFailure(file, result);
        // When deflating did not pay, firstOut is dropped and the plain block is written; the
        // method chosen here holds for the rest of the file.
        bool ok = deflated ? Emit(firstOut.data(), firstOut.size()) : Emit(m_buffer.data(), first);
        auto sink = [this](const unsigned char* data, std::size_t size) {
            return Emit(data, size);
        };
        while (ok && !atEnd) {
            if (m_cancel)
                return Outcome::Failed(kCancelled);
            got = ReadFull(in, m_buffer.data(), m_buffer.size());
            if (got < 0)
                return ReadFailure(file);
            std::size_t size = static_cast<std::size_t>(got);
            atEnd = size < m_buffer.size();
            Account(m_buffer.data(), size);
            // Later blocks need no measuring, so zlib may hold output back until it has enough,
            // which compresses better than flushing each block.
            ok = deflated
                     ? m_deflater.Feed(m_buffer.data(), size, atEnd ? Z_FINISH : Z_NO_FLUSH, sink)
                     : Emit(m_buffer.data(), size);
        }
        if (!ok)
            return ZipFailure(file, m_lastError);
        result = zipCloseFileInZipRaw64(m_zip, m_bytes, m_crc);
        if (result != ZIP_OK)
            return ZipFailure(file, result);
        // The size and MD5 of what was just read must match those the file was listed with. The
        // entry is already written by then, so a mismatch fails the whole package.
        if (m_bytes != file.size || m_md5.HexDigest() != file.md5)
            return Outcome::Failed("varnoq-publish: " + file.hostPath.string() +
                                   " changed while it was being published; publish again");
        return Outcome::Success();
    }

    // Copies the earlier package's current entry (file's bytes, checked by the caller)
    // without inflating it: its compressed bytes, CRC-32 and sizes, under file's date and
    // permissions.
    Outcome CopyRaw(const GameFile& file, unzFile earlier, const unz_file_info64& source,
                    const std::string& earlierName) {
        int method = 0, level = 0;
        // The final 1 opens the entry raw, so reads return its compressed bytes; method and level
        // come back for the new entry's header.
        if (unzOpenCurrentFile2(earlier, &method, &level, 1) != UNZ_OK)
            return EarlierFailure(file, earlierName);
        // Closes the earlier entry on every way out of this function, including cancellation.
        struct CloseEntry {
            unzFile zip;
            ~CloseEntry() { unzCloseCurrentFile(zip); }
        } closeEntry{earlier};
        const zip_fileinfo info = EntryInfo(file);
        int result = zipOpenNewFileInZip4_64(
            m_zip, file.relative.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
            -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
            NameEncodingFlag(file.relative), file.size >= 0xffffffffULL ? 1 : 0);
        if (result != ZIP_OK)
            return ZipFailure(file, result);
        std::uint64_t copied = 0;
        for (;;) {
            if (m_cancel)
                return Outcome::Failed(kCancelled);
            const int got = unzReadCurrentFile(earlier, m_buffer.data(),
                                               static_cast<unsigned>(m_buffer.size()));
            if (got < 0)
                return EarlierFailure(file, earlierName);
            if (got == 0)
                break;
            copied += static_cast<std::uint64_t>(got);
            if (!Emit(m_buffer.data(), static_cast<std::size_t>(got)))
                return ZipFailure(file, m_lastError);
        }
        // A short copy must not be closed under the old sizes and CRC-32, or the new entry would
        // describe bytes it lacks.
        if (copied != source.compressed_size)
            return EarlierFailure(file, earlierName);
        result = zipCloseFileInZipRaw64(m_zip, source.uncompressed_size, source.crc);
        if (result != ZIP_OK)
            return ZipFailure(file, result);
        return Outcome::Success();
    }

private:
    void Start() {
        m_bytes = 0;
        m_crc = crc32(0, nullptr, 0);
        m_md5 = Md5Stream();
    }

    // Takes the file's plain bytes, whereas Emit gets the bytes as stored in the zip: the CRC-32,
    // MD5 and size all describe the unpacked file.
    void Account(const unsigned char* data, std::size_t size) {
        m_crc = crc32(m_crc, data, static_cast<uInt>(size));
        m_md5.Update(data, size);
        m_bytes += size;
    }

    bool Emit(const unsigned char* data, std::size_t size) {
        if (size == 0)
            return true;
        m_lastError = zipWriteInFileInZip(m_zip, data, static_cast<unsigned>(size));
        return m_lastError == ZIP_OK;
    }

    Outcome ReadFailure(const GameFile& file) {
        return Outcome::Failed("varnoq-publish: cannot read " + file.hostPath.string() + ": " +
                               platform::HostErrorText());
    }

    Outcome EarlierFailure(const GameFile& file, const std::string& earlierName) {
        return Outcome::Failed("varnoq-publish: cannot copy " + file.relative + " from " +
                               earlierName +
                               " (is it damaged?); publish with --full to pack every file anew");
    }

    Outcome ZipFailure(const GameFile& file, int code) {
        return Outcome::Failed("varnoq-publish: cannot write " + file.relative +
                               " into the package (zip error " + std::to_string(code) +
                               "; is the disk full?)");
    }

    zipFile m_zip;
    int m_level;
    Deflater& m_deflater;
    std::vector<unsigned char>& m_buffer;
    const std::atomic<bool>& m_cancel;
    int m_lastError = ZIP_OK;
    std::uint64_t m_bytes = 0;
    uLong m_crc = 0;
    Md5Stream m_md5;
};

} // namespace

Outcome WritePackage(const std::vector<GameFile>& files, const fs::path& path, int level,
                     const std::string& comment, const std::atomic<bool>& cancel,
                     const EarlierPackage& earlier, std::size_t& copied) {
    ZipArchive zip(path);
    if (!zip.Get())
        return Outcome::Failed("varnoq-publish: cannot create the package " + path.string() + ": " +
                               platform::HostErrorText());
    // On the heap because the object contains its 256 KiB output buffer.
    auto deflater = std::make_unique<Deflater>(level);
    if (level > 0 && !deflater->Enabled())
        return Outcome::Failed("varnoq-publish: zlib could not start deflating");
    std::vector<unsigned char> buffer(kIoBufferBytes);
    EntryWriter writer(zip.Get(), level, *deflater, buffer, cancel);
    EarlierEntries entries(earlier);
    const std::string earlierName = earlier.path.string();
    copied = 0;
    for (const GameFile& file : files) {
        if (cancel)
            return Outcome::Failed(kCancelled);
        unz_file_info64 info{};
        // Holds() also fills info and selects the entry in the earlier zip, so the copy has to
        // follow directly.
        const bool copy = entries.Holds(file, info);
        if (Outcome outcome =
                copy ? writer.CopyRaw(file, entries.Zip(), info, earlierName) : writer.Write(file);
            !outcome.Ok())
            return outcome;
        copied += copy ? 1 : 0;
    }
    // Closing writes the zip's central directory, without which the entries cannot be found, so an
    // error here fails the package even though every file was written.
    if (int result = zip.Close(comment); result != ZIP_OK)
        return Outcome::Failed("varnoq-publish: cannot finish the package " + path.string() +
                               " (zip error " + std::to_string(result) + "; is the disk full?)");
    return Outcome::Success();
}

std::string ReadPackageComment(const fs::path& path) {
    unzFile zip = platform::OpenZipForReading(path);
    if (!zip)
        return {};
    char comment[256] = {};
    // At most 255 bytes are taken and a longer comment is cut. No comment, an error and a package
    // that does not open all give an empty string.
    int got = unzGetGlobalComment(zip, comment, sizeof comment - 1);
    unzClose(zip);
    return got > 0 ? std::string(comment, static_cast<std::size_t>(got)) : std::string();
}

} // namespace publish
