#pragma once
// The walk over an open archive's entries, writing below the current folder. It has two
// halves that meet in a sequence of steps (EntrySteps.h): reading (minizip, inflating,
// the CRC) and writing (folders, files, the watcher, the reports and the result). They
// run on two threads, so that inflating one part of the data and writing and digesting
// the part before take the time of the slower of them, not of both.
#include "archive/UnzipToDirectory.h"
#include "archive/Zip64Entries.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <map>
#include <string>

// What the walk knows beside minizip's view: the archive's path (Windows form) and the true
// values of its entries with zip64 fields (Zip64Entries.h).
struct ArchiveSource {
    std::wstring path;
    std::map<uint64_t, Zip64Entry> zip64;
    ExtractionWatcher* watcher = nullptr; // sees the files written, when given
};

// Whether an entry is never written: a name that could reach outside the destination,
// or a file the watcher refuses.
bool IsSkippedEntry(const ArchiveSource& source, const std::string& name);

// The current entry's zip64 values, or nullptr when it has none; info then receives
// its true sizes.
const Zip64Entry* CurrentZip64Entry(unzFile archive, const ArchiveSource& source,
                                    unz_file_info64& info);

// How the two halves of the walk are run.
enum class WalkThreads {
    Two, // reading on a thread of its own, writing on the calling one
    One, // both on the calling thread, one step after the other
};

// Extracts every entry from the first on; stops at the first failing one. Always 0;
// failures are recorded in result. Files, folders, the watcher and the reports are all
// handled on the calling thread, in the archive's order, whatever `threads` says; when
// no second thread can be started the walk runs on one.
int ExtractAllEntries(unzFile archive, const ArchiveSource& source, UnzipResult& result,
                      WalkThreads threads = WalkThreads::Two);

// UnzipToDirectory with the walk's threads chosen: the same result, reports and files
// either way.
UnzipResult UnzipToDirectory(const std::wstring& zipPath, const std::wstring& destDir,
                             ExtractionWatcher* watcher, WalkThreads threads);
