#include "archive/ArchiveWalk.h"
#include "archive/EntryMethod.h"
#include "archive/EntryName.h"
#include "archive/ExtractReport.h"
#include "archive/MakeDirectoryPath.h"
#include "platform/Files.h"
#include "platform/Text.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int kCopyBufferSize = 8192;

// The entry's information and its name at full length (names are not limited to the
// 255 bytes of a fixed buffer). The name ends at its first NUL byte, as a C string would.
int ReadEntryInfo(unzFile archive, unz_file_info64& info, std::string& name) {
    int err = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        return err;
    std::vector<char> buffer(info.size_filename + 1, '\0');
    err = unzGetCurrentFileInfo64(archive, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr,
                                  0);
    if (err == UNZ_OK)
        name = buffer.data();
    return err;
}

platform::FileStream OpenOutput(const std::string& name) {
    const std::wstring wide = platform::FromUtf8(name);
    platform::FileStream out = platform::OpenFile(wide, "wb");
    const std::string folder = EntryFolderPart(name);
    if (!out && !folder.empty()) {
        MakeDirectoryPath(folder);
        out = platform::OpenFile(wide, "wb");
    }
    // Something that is no regular file (a FIFO, a device, a link) stands where the
    // entry goes: it is replaced. A read-only file or a folder cannot be deleted and is
    // reported as before.
    if (!out && platform::DeleteFile(wide))
        out = platform::OpenFile(wide, "wb");
    return out;
}

// Copies the open entry's data into out; a minizip code. writeFailed tells a failing
// write from a failing read (both are -1 for minizip).
int CopyEntryData(unzFile archive, EntryOutput& out, char* buffer, uint64_t& written,
                  bool& writeFailed) {
    for (;;) {
        const int count = unzReadCurrentFile(archive, buffer, kCopyBufferSize);
        if (count < 0) {
            ExtractReport("error %d with zipfile in unzReadCurrentFile\n", count);
            return count;
        }
        if (count == 0)
            return UNZ_OK;
        if (!out.Write(buffer, static_cast<size_t>(count))) {
            ExtractReport("error in writing extracted file\n");
            writeFailed = true;
            return UNZ_ERRNO;
        }
        written += static_cast<uint64_t>(count);
    }
}

std::wstring Named(const std::string& name) {
    return platform::FromUtf8(name);
}

int ExtractFileEntry(unzFile archive, const std::string& name, const unz_file_info64& info,
                     char* buffer, const ArchiveSource& source, const Zip64Entry* zip64,
                     UnzipResult& result) {
    if (const std::string reason = UnreadableEntryReason(info); !reason.empty()) {
        ExtractReport("cannot extract %s: %s is not supported\n", name.c_str(), reason.c_str());
        result.Fail(UnzipOutcome::Unsupported, L"cannot extract " + Named(name) + L": " +
                                                   platform::FromUtf8(reason) +
                                                   L" is not supported");
        return UNZ_BADZIPFILE;
    }
    // An entry with zip64 fields is read here: minizip cannot open its data.
    int err = zip64 ? UNZ_OK : unzOpenCurrentFile(archive);
    if (err != UNZ_OK) {
        ExtractReport("error %d with zipfile in unzOpenCurrentFilePassword\n", err);
        result.Fail(UnzipOutcome::Damaged,
                    L"cannot read " + Named(name) + L" (error " + std::to_wstring(err) + L")");
        unzCloseCurrentFile(archive);
        return err;
    }
    platform::FileStream out = OpenOutput(name);
    if (!out) {
        ExtractReport("error opening %s\n", name.c_str());
        result.Fail(UnzipOutcome::WriteFailed, L"cannot create " + Named(name));
        return unzCloseCurrentFile(archive);
    }

    ExtractReport(" extracting: %s\n", name.c_str());
    if (source.watcher)
        source.watcher->FileBegins(Named(name));
    EntryOutput output{out.get(), source.watcher};
    uint64_t written = 0;
    bool writeFailed = false;
    if (zip64) {
        err = ReadZip64EntryData(source.path, *zip64, static_cast<int>(info.compression_method),
                                 static_cast<uint32_t>(info.crc), output, written, writeFailed);
        if (writeFailed)
            ExtractReport("error in writing extracted file\n");
        else if (err != UNZ_OK && err != UNZ_CRCERROR)
            ExtractReport("error %d with zipfile in unzReadCurrentFile\n", err);
    } else {
        err = CopyEntryData(archive, output, buffer, written, writeFailed);
    }
    // Buffered data reaches the disk only here; a failing close is a failing write.
    if (std::fclose(out.release()) != 0 && err == UNZ_OK) {
        ExtractReport("error in writing extracted file\n");
        err = UNZ_ERRNO;
        writeFailed = true;
    }
    if (writeFailed) {
        // A file cut short by a full disk must not pass for the file it should be.
        platform::DeleteFile(Named(name));
        result.Fail(UnzipOutcome::WriteFailed,
                    L"cannot write " + Named(name) + L" (is the disk full?)");
    }
    if (err != UNZ_OK && !(zip64 && err == UNZ_CRCERROR)) {
        if (!writeFailed)
            result.Fail(UnzipOutcome::Damaged,
                        L"cannot read " + Named(name) + L" (error " + std::to_wstring(err) + L")");
        if (source.watcher)
            source.watcher->FileAbandoned(Named(name));
        unzCloseCurrentFile(archive);
        return err;
    }
    if (!zip64)
        err = unzCloseCurrentFile(archive);
    // minizip checks the CRC only when the data reached its recorded size; data that
    // ended early was never checked and is as damaged as a wrong CRC.
    if (err == UNZ_OK && written != info.uncompressed_size)
        err = UNZ_CRCERROR;
    if (err != UNZ_OK) {
        ExtractReport("error %d with zipfile in unzCloseCurrentFile\n", err);
        result.Fail(UnzipOutcome::Damaged,
                    L"damaged entry " + Named(name) + L" (error " + std::to_wstring(err) + L")");
        if (source.watcher)
            source.watcher->FileAbandoned(Named(name));
    } else if (source.watcher) {
        source.watcher->FileWritten(Named(name));
    }
    return err;
}

} // namespace

const Zip64Entry* CurrentZip64Entry(unzFile archive, const ArchiveSource& source,
                                    unz_file_info64& info) {
    if (source.zip64.empty())
        return nullptr;
    const auto found = source.zip64.find(unzGetOffset64(archive));
    if (found == source.zip64.end())
        return nullptr;
    info.compressed_size = found->second.compressedSize;
    info.uncompressed_size = found->second.uncompressedSize;
    return &found->second;
}

int ExtractCurrentEntry(unzFile archive, const ArchiveSource& source, UnzipResult& result) {
    unz_file_info64 info{};
    std::string name;
    int err = ReadEntryInfo(archive, info, name);
    const Zip64Entry* zip64 = err == UNZ_OK ? CurrentZip64Entry(archive, source, info) : nullptr;
    if (err != UNZ_OK) {
        ExtractReport("error %d with zipfile in unzGetCurrentFileInfo\n", err);
        result.Fail(UnzipOutcome::Damaged,
                    L"an entry cannot be read (error " + std::to_wstring(err) + L")");
        return err;
    }

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
    if (!buffer) {
        ExtractReport("Error allocating memory\n");
        result.Fail(UnzipOutcome::Damaged, L"out of memory while extracting");
        return UNZ_INTERNALERROR;
    }

    if (IsUnsafeEntryName(name))
        return UNZ_OK; // never written; the walk goes on

    if (IsFolderEntryName(name)) {
        ExtractReport("creating directory: %s\n", name.c_str());
        MakeDirectoryPath(name);
        return UNZ_OK;
    }
    return ExtractFileEntry(archive, name, info, buffer.get(), source, zip64, result);
}
