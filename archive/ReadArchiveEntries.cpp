#include "archive/EntryMethod.h"
#include "archive/EntryName.h"
#include "archive/EntrySteps.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Large enough that writing a file takes few calls, small enough that the steps in
// flight between the threads stay within a few MiB.
constexpr size_t kChunkSize = 128 * 1024;

class EntryReader {
public:
    EntryReader(unzFile archive, const ArchiveSource& source, EntryStepSink& sink)
        : m_archive(archive), m_source(source), m_sink(sink) {}

    void ReadAll() {
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(m_archive, &global) != UNZ_OK) {
            Hand(EntryStep::Kind::DirectoryUnreadable);
            return;
        }
        for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
            if (!ReadEntry())
                return;
            if (i + 1 < global.number_entry) {
                const int err = unzGoToNextFile(m_archive);
                if (err != UNZ_OK) {
                    Hand(EntryStep::Kind::NextFailed, err);
                    return;
                }
            }
        }
        Hand(EntryStep::Kind::End);
    }

    void OutOfMemory() { Hand(EntryStep::Kind::OutOfMemory); }

private:
    bool Hand(EntryStep::Kind kind, int code = UNZ_OK) {
        EntryStep step;
        step.kind = kind;
        step.code = code;
        return m_sink.Take(step);
    }

    // Hands the entry at the current position on, with its data when it is a file to be
    // written; false when the walk ends here.
    bool ReadEntry() {
        EntryStep step;
        step.kind = EntryStep::Kind::Entry;
        const int err = ReadEntryInfo(m_archive, step.info, step.name);
        if (err != UNZ_OK) {
            Hand(EntryStep::Kind::EntryInfoFailed, err);
            return false;
        }
        const Zip64Entry* zip64 = CurrentZip64Entry(m_archive, m_source, step.info);
        step.zip64 = zip64 != nullptr;
        if (IsSkippedEntry(m_source, step.name) || IsFolderEntryName(step.name))
            return m_sink.Take(step);
        if (!UnreadableEntryReason(step.info).empty()) {
            m_sink.Take(step); // the writing half refuses it
            return false;
        }
        // An entry with zip64 fields is read here: minizip cannot open its data.
        step.code = zip64 ? UNZ_OK : unzOpenCurrentFile(m_archive);
        const bool opened = step.code == UNZ_OK;
        const int method = static_cast<int>(step.info.compression_method);
        const uint32_t crc = static_cast<uint32_t>(step.info.crc);
        if (!m_sink.Take(step) || !opened) {
            if (!zip64)
                unzCloseCurrentFile(m_archive);
            return false;
        }
        EntryStep end;
        end.kind = EntryStep::Kind::DataEnded;
        if (zip64) {
            ZipBytes out(*this);
            uint64_t read = 0;
            bool refused = false;
            end.code = ReadZip64EntryData(m_source.path, *zip64, method, crc, out, read, refused);
            if (refused)
                return false;
        } else {
            end.code = ReadMinizipData();
            if (end.code == kStopped)
                return false;
            // After a whole read the close checks the CRC; after a failed one it only
            // releases the entry.
            end.closeCode = unzCloseCurrentFile(m_archive);
        }
        return m_sink.Take(end);
    }

    static constexpr int kStopped = 1; // no minizip code

    // The open entry's data, in chunks; minizip's reading result, or kStopped (the entry
    // then closed) when the sink wants no more.
    int ReadMinizipData() {
        for (;;) {
            Buffer();
            const int count =
                unzReadCurrentFile(m_archive, m_buffer.data(), static_cast<unsigned>(kChunkSize));
            if (count < 0)
                return count;
            if (count == 0)
                return UNZ_OK;
            if (!HandBuffer(static_cast<size_t>(count))) {
                unzCloseCurrentFile(m_archive);
                return kStopped;
            }
        }
    }

    void Buffer() {
        if (m_buffer.size() < kChunkSize)
            m_buffer.resize(kChunkSize);
    }

    bool HandBuffer(size_t size) {
        EntryStep step;
        step.kind = EntryStep::Kind::Bytes;
        step.bytes = std::move(m_buffer);
        step.size = size;
        const bool more = m_sink.Take(step);
        m_buffer = std::move(step.bytes);
        return more;
    }

    // The zip64 reader's output, copied into the chunks handed on.
    class ZipBytes : public EntryBytesSink {
    public:
        explicit ZipBytes(EntryReader& reader) : m_reader(reader) {}
        bool Write(const void* data, size_t size) override {
            const char* bytes = static_cast<const char*>(data);
            while (size > 0) {
                const size_t now = std::min(size, kChunkSize);
                m_reader.Buffer();
                std::memcpy(m_reader.m_buffer.data(), bytes, now);
                if (!m_reader.HandBuffer(now))
                    return false;
                bytes += now;
                size -= now;
            }
            return true;
        }

    private:
        EntryReader& m_reader;
    };

    unzFile m_archive;
    const ArchiveSource& m_source;
    EntryStepSink& m_sink;
    std::vector<char> m_buffer;
};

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

void ReadArchiveEntries(unzFile archive, const ArchiveSource& source, EntryStepSink& sink) {
    EntryReader reader(archive, source, sink);
    try {
        reader.ReadAll();
    } catch (const std::bad_alloc&) {
        reader.OutOfMemory();
    }
}
