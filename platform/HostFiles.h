#pragma once
// Files on the host's own paths (std::filesystem::path), for the operator's programs
// that work on real folders rather than on the launcher's Windows-form paths: what an
// entry is, plain file handles with exclusive creation and flushing, renaming over a
// file, and the stop request (Ctrl-C and the like) of a console program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

enum class HostEntryKind { Missing, File, Folder, Link, Other };

struct HostEntry {
    HostEntryKind kind = HostEntryKind::Missing;
    uint64_t size = 0;
    int64_t modified = 0; // seconds since 1970
    unsigned mode = 0644; // permission bits; Windows has none: 0644
};

// The entry at path, the link itself unless followLinks (then what it leads to; a
// broken link is Missing).
HostEntry GetHostEntry(const std::filesystem::path& path, bool followLinks);

// A plain file handle that closes itself. Failures leave their text for HostErrorText.
class HostFile {
public:
    HostFile() = default;
    ~HostFile() { Close(); }
    HostFile(HostFile&& other) noexcept;
    HostFile& operator=(HostFile&& other) noexcept;
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    static HostFile OpenRead(const std::filesystem::path& path);
    // A new file, never an existing one (HostErrorWasExisting() tells that case);
    // ownerOnly: readable by its owner alone from the start (mode 0600 on Linux; on
    // Windows the folder's inherited access applies).
    static HostFile CreateNew(const std::filesystem::path& path, bool ownerOnly = false);

    bool IsOpen() const { return m_handle != kNone; }
    // Reads up to size bytes; -1 on error, 0 at the end.
    long long Read(void* buffer, std::size_t size);
    bool WriteAll(const void* data, std::size_t size);
    bool Flush(); // what was written reaches the disk
    bool Close(); // false when closing reported an error (a late write failure)

private:
    static constexpr intptr_t kNone = -1;
    explicit HostFile(intptr_t handle) : m_handle(handle) {}
    intptr_t m_handle = kNone; // a descriptor on Linux, a HANDLE on Windows
};

// Renames from over to (replacing a file there) in one step.
bool ReplaceHostFile(const std::filesystem::path& from, const std::filesystem::path& to);
bool RemoveHostFile(const std::filesystem::path& path);
// Flushes everything written to the file system that holds folder (on Windows, the
// volume's cached data where the user may do that, else nothing more than each file's
// own flush).
bool FlushHostFileSystem(const std::filesystem::path& folder);

// The text of this thread's last failure of the calls above, and whether it was a
// name that already exists.
std::string HostErrorText();
bool HostErrorWasExisting();

// An exclusive lock on a file (created when missing), held until Release, the object's
// end or the process's end, however it ends: a killed holder never leaves it taken.
class HostFileLock {
public:
    enum class Attempt { Taken, Busy, Failed };
    HostFileLock() = default;
    ~HostFileLock() { Release(); }
    HostFileLock(const HostFileLock&) = delete;
    HostFileLock& operator=(const HostFileLock&) = delete;

    // Does not wait; Failed leaves its text for HostErrorText.
    Attempt TryTake(const std::filesystem::path& path);
    void Release();

private:
    intptr_t m_handle = -1;
};

// True when users other than the file's owner may read it (its permission bits on
// Linux; on Windows false: the folder's inherited access decides there).
bool HostFileReadableByOthers(const std::filesystem::path& path);

// Calls handler (once, from any thread) on Ctrl-C or a request to end the program; a
// second request ends it at once.
void OnStopRequest(void (*handler)());

} // namespace platform
