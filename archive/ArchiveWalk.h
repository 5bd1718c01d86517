#pragma once
// The walk over an open archive's entries, writing below the current folder.
#include "archive/UnzipToDirectory.h"
#include "archive/Zip64Entries.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

// What the walk knows beside minizip's view: the archive's path (Windows form) and the true
// values of its entries with zip64 fields (Zip64Entries.h).
struct ArchiveSource {
    std::wstring path;
    std::map<uint64_t, Zip64Entry> zip64;
    ExtractionWatcher* watcher = nullptr; // sees the files written, when given
};

// Where an entry's bytes go: the file being written, and the watcher on the way.
struct EntryOutput {
    std::FILE* file = nullptr;
    ExtractionWatcher* watcher = nullptr;
    // False when the file could not be written; the watcher sees only written bytes.
    bool Write(const void* data, size_t size) {
        if (std::fwrite(data, 1, size, file) != size)
            return false;
        if (watcher)
            watcher->FileBytes(data, size);
        return true;
    }
};

// The current entry's zip64 values, or nullptr when it has none; info then receives
// its true sizes.
const Zip64Entry* CurrentZip64Entry(unzFile archive, const ArchiveSource& source,
                                    unz_file_info64& info);

// Extracts every entry from the first on; stops at the first failing one. Always 0;
// failures are recorded in result.
int ExtractAllEntries(unzFile archive, const ArchiveSource& source, UnzipResult& result);

// Writes the entry at the archive's current position; a minizip code (0 goes on).
int ExtractCurrentEntry(unzFile archive, const ArchiveSource& source, UnzipResult& result);
