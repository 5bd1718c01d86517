#pragma once
// Reading many files whole, for passes over every file of a large installation. Where
// the system takes many opens, status requests, reads and closes in one call (Linux:
// io_uring), the files go to it in batches, which costs a few calls per batch instead
// of four per file; elsewhere, or where the system refuses batches, the files are read
// one after another. Either way each file is opened, refused and read under the rules
// of ReadOnlyFile (Files.h): never through a link below the link-free folder, a
// special file never read, a folder refused.
#include "platform/Files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class BatchFileEnd {
    NotOpened,  // as ReadOnlyFile::Open failing; GetLastError() tells why
    NotRead,    // opened, and Opened answered that its content was not wanted
    Read,       // its whole content was handed to Content
    ReadFailed, // a read failed part way; GetLastError() tells why
};

// What a batch read tells its caller about each file, by the file's index in the list.
// Opened of a file may come before or after other files' Opened or Finished; the
// Content calls of one file come in order and are followed by its Finished before any
// other file's Content. Every call comes on the thread that called ReadFilesWhole.
// Opened may come twice for a file when the system fails a batch after it opened the
// file: the file is then opened and read again on its own, and the second call counts.
class BatchFileReader {
public:
    virtual ~BatchFileReader() = default;
    // The file is open with this stamp (taken from the opened file); true to read it.
    virtual bool Opened(size_t index, const FileStamp& stamp) = 0;
    // The next bytes of the file.
    virtual void Content(size_t index, const uint8_t* data, size_t size) = 0;
    // Once per file, last.
    virtual void Finished(size_t index, BatchFileEnd end) = 0;
};

// Reads every file of paths; safe to call from several threads at once, each with its
// own reader.
void ReadFilesWhole(const std::vector<std::wstring>& paths, BatchFileReader& reader);

// LookUpReadableFile (Files.h) for many files, readable[i] for paths[i], with the
// look-ups handed to the system in batches as ReadFilesWhole hands its files; a file
// the batch cannot answer from its folder entry alone is looked up on its own.
void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable);
// The same, with each readable file's stamp in stamps[i].
void LookUpReadableFiles(const std::vector<std::wstring>& paths, std::vector<bool>& readable,
                         std::vector<FileStamp>& stamps);

// One file the way ReadFilesWhole reads a file where no batch is taken.
void ReadFileInTurn(const std::wstring& path, size_t index, BatchFileReader& reader);

// Whether ReadFilesWhole and LookUpReadableFiles hand files to the system in batches
// here (where the system refuses a batch at run time they still take them one by one).
bool ReadsFilesInBatches();

// Whether ReadFilesWhole hands batches to the system where it can (the default); tests
// turn it off to run the way taken where the system refuses them.
void SetFileBatching(bool on);

} // namespace platform
