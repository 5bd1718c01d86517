#pragma once
// Files and folders in Windows form (see Paths.h). Failures set GetLastError().
// Windows has no super-user that writes read-only things, so the layer honours the
// owner's write bit even when the process runs as root: a file without it is
// read-only (cannot be opened for writing or deleted), a folder without it takes no
// new entries.
#include "platform/Win32Names.h"
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;
// A symbolic link (a reparse point on Windows); with the folder bit when it leads to one.
constexpr uint32_t kFileAttributeReparsePoint = 0x400;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

// kInvalidFileAttributes when the path does not exist.
uint32_t GetFileAttributes(const std::wstring& path);
bool SetFileReadOnly(const std::wstring& path, bool readOnly);
bool IsExistingFolder(const std::wstring& path);

bool CreateDirectory(const std::wstring& path); // parent must exist; fails when present
bool RemoveDirectory(const std::wstring& path); // empty folders, or a link to a folder
bool DeleteFile(const std::wstring& path);      // files only
// Deletes a folder with everything in it, quietly (a shell delete without asking).
bool RemoveTree(const std::wstring& path);
// Copies src over dst (through a temporary file and a rename, so dst is never half
// written); with failIfExists an existing dst makes it fail with 183.
bool CopyFile(const std::wstring& src, const std::wstring& dst, bool failIfExists);

// Renames src over dst in one step (a reader sees the old file or the new one, never a
// part), replacing an existing file; both must lie on one drive. Fails for a folder or a
// read-only file at dst. On Windows a dst another program holds (FilesInUse.h) is tried
// again for a moment, and a running program or library is moved aside to make room;
// when it stays held the last error tells so.
bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst);

// fopen-style open ("rb", "wb", "r", "w", "ab"), shared with other handles. Opening a
// folder fails. Text mode is binary here (lines end as the file has them). Only a
// regular file is opened: a FIFO, socket or device is refused (error 5) without waiting.
// Writing never goes through a symbolic link: a link at path is replaced by a new file.
// A missing file is created exclusively, and in a folder that everybody may write to
// (a shared TMP) a file that belongs to another user is refused.
FileStream OpenFile(const std::wstring& path, const char* mode);

// Moves a stream's position to offset bytes from the file's start (past 4 GiB too).
bool SeekStream(std::FILE* stream, uint64_t offset);

// What identifies a file and its last change: equal stamps at two moments mean the
// same file, not written in between (as far as the clock's step lets a stamp tell).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0; // content last written, ns since 1970
    int64_t changedNs = 0;  // content or status last changed, ns since 1970
    bool operator==(const FileStamp&) const = default;
};

// A file opened for reading alone, with no stream around it: for reading a file
// whole in large chunks (digests) or only learning that it opens. Same rules and
// errors as OpenFile(path, "rb").
class ReadOnlyFile {
public:
    static ReadOnlyFile Open(const std::wstring& path);
    ReadOnlyFile() = default;
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    explicit operator bool() const { return m_fd >= 0; }
    // Size when it was opened; reading may still find more if the file grows.
    uint64_t SizeAtOpen() const { return m_regular ? m_stamp.size : UINT64_MAX; }
    // The file's stamp when it was opened.
    const FileStamp& StampAtOpen() const { return m_stamp; }
    // Bytes read into buffer, 0 at the end of the file, -1 on a read error.
    int64_t Read(void* buffer, size_t size);

private:
    int m_fd = -1;
    bool m_regular = false; // only a regular file's size says where it ends
    FileStamp m_stamp;
};

// Whether ReadOnlyFile::Open(path) would open the file, told from its folder entry
// without opening it where the entry shows it (a regular file this process may read);
// stamp receives the file's stamp. Made for passes over many files: below the link-free
// folder the folders walked stay open for the next lookup (until a folder is removed
// through this layer or the rule changes), so each further file of a folder costs one
// system call. Where the entry does not tell, the file is opened.
bool LookUpReadableFile(const std::wstring& path, FileStamp& stamp);

// True only when path is known to be missing in every spelling without opening or
// looking up anything but its folder: where the folder's names are kept current (Linux:
// kernel notifications). False when it exists or that cannot be told so cheaply; the
// caller then opens it as usual. For names that are seldom there (records of
// interrupted work).
bool IsKnownMissing(const std::wstring& path);

// Opens a log file for writing: created if missing, never through a symbolic link,
// exclusive while this process holds it (a second holder fails with 32), and emptied
// only once held.
FileStream OpenExclusiveLog(const std::wstring& path);

struct FindEntry {
    std::wstring name; // file name only
    uint32_t attributes = 0;
};
// Lists a folder for a pattern "folder/*.*", "folder\*" or "folder\*.*", giving "." and
// ".." first as Windows does. False when the folder cannot be listed.
bool FindFiles(const std::wstring& pattern, std::vector<FindEntry>& entries);

// Below folder (the game's installation) nothing is opened, created, listed, copied,
// moved or deleted through a symbolic link (on Windows, a reparse point): a linked
// folder on the way makes the call fail, a link as the last part is refused for
// reading, copying or moving from and replaced by a new file for writing, and a
// deletion removes the entry itself, never what it leads to (refused where the system
// cannot take the link itself). The folder itself
// may be reached through links. One folder per process; an empty one ends the rule.
void SetLinkFreeFolder(const std::wstring& folder);

// Durability: what was written reaches stable storage, so that a power cut after the call
// finds it there. The file's content and size (fdatasync / FlushFileBuffers).
bool FlushFileToDisk(const std::wstring& path);
// The folder's own entries: names made, renamed or removed in it (fsync of the folder on
// Linux; on Windows the file system journals them and the layer's renames are written
// through, so there is nothing to do).
bool FlushFolderToDisk(const std::wstring& folder);
// Everything written to the file system that holds folder, in one call (Linux: syncfs).
// False where the system offers a user no such call (Windows): the caller flushes each
// file it wrote instead.
bool FlushFileSystemOf(const std::wstring& folder);

bool GetCurrentDirectory(std::wstring& path); // Windows form
bool SetCurrentDirectory(const std::wstring& path);

} // namespace platform
