/*
 * Wraps POSIX file access, a lock file and stop signals for callers holding host paths. Apart from
 * HostFileReadableByOthers, a failing call stores errno through Failed in a per-thread variable
 * that HostErrorText and HostErrorWasExisting read. Success does not clear it, so it has meaning
 * only right after a failure on the same thread. HostFile and HostFileLock each own one
 * descriptor.
 */
#include "platform/HostFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

thread_local int t_lastErrno = 0;

// Returns false so that a call can end in "|| Failed()", which saves errno before a later close
// can change it.
bool Failed() {
    t_lastErrno = errno;
    return false;
}

void (*g_stopHandler)() = nullptr;

// Runs in signal context, so the handler may do only what is async-signal-safe.
void OnStopSignal(int) {
    if (g_stopHandler)
        g_stopHandler();
}

} // namespace

HostEntry GetHostEntry(const std::filesystem::path& path, bool followLinks) {
    HostEntry entry;
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
        Failed();
        return entry;
    }
    entry.kind = S_ISREG(info.st_mode)   ? HostEntryKind::File
                 : S_ISDIR(info.st_mode) ? HostEntryKind::Folder
                 : S_ISLNK(info.st_mode) ? HostEntryKind::Link
                                         : HostEntryKind::Other;
    entry.size = static_cast<uint64_t>(info.st_size);
    entry.modified = info.st_mtime;
    entry.mode = info.st_mode & 0777;
    return entry;
}

HostFile::HostFile(HostFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kNone)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    // Without this test self-assignment would close the very file being kept.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, kNone);
    }
    return *this;
}

HostFile HostFile::OpenRead(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Failed();
    return HostFile(fd);
}

// O_EXCL refuses an existing entry, even a dangling link, and HostErrorWasExisting then returns
// true.
HostFile HostFile::CreateNew(const std::filesystem::path& path, bool ownerOnly) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0)
        Failed();
    else if (ownerOnly)
        ::fchmod(fd, 0600); // whatever the umask took away, nothing more is granted
    return HostFile(fd);
}

long long HostFile::Read(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(m_handle), buffer, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            Failed();
            return -1;
        }
    }
}

bool HostFile::WriteAll(const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    // write may take only part: of 10 bytes with 4 taken, the loop goes on at byte 4 with 6 left.
    // After a failure the earlier part stays written.
    while (size > 0) {
        const ssize_t done = ::write(static_cast<int>(m_handle), bytes, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return Failed();
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

bool HostFile::Flush() {
    return ::fsync(static_cast<int>(m_handle)) == 0 || Failed();
}

bool HostFile::Close() {
    if (m_handle == kNone)
        return true;
    // The handle is given up before the result is known: Linux frees the descriptor even when
    // close fails, and a second close could hit one opened since.
    const int result = ::close(static_cast<int>(std::exchange(m_handle, kNone)));
    return result == 0 || Failed();
}

// rename replaces an existing target in one step, but fails across file systems.
bool ReplaceHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 || Failed();
}

bool RemoveHostFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 || Failed();
}

// The file is created when missing and stays after release. A lock already held by this object is
// let go first, even if the new attempt fails.
HostFileLock::Attempt HostFileLock::TryTake(const std::filesystem::path& path) {
    Release();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        Failed();
        return Attempt::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        Failed();
        ::close(fd);
        return busy ? Attempt::Busy : Attempt::Failed;
    }
    m_handle = fd;
    return Attempt::Taken;
}

void HostFileLock::Release() {
    if (m_handle >= 0)
        ::close(static_cast<int>(std::exchange(m_handle, -1))); // the lock goes with it
}

// Group or others is enough: 0640 & 0044 leaves 0040, so true, while 0600 gives false, as does a
// failed stat.
bool HostFileReadableByOthers(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & 0044) != 0;
}

bool FlushHostFileSystem(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failed();
    const bool synced = ::syncfs(fd) == 0 || Failed();
    ::close(fd);
    return synced;
}

std::string HostErrorText() {
    return std::strerror(t_lastErrno);
}

bool HostErrorWasExisting() {
    return t_lastErrno == EEXIST;
}

void OnStopRequest(void (*handler)()) {
    // Set before the signals are hooked, so that the first one finds it.
    g_stopHandler = handler;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESETHAND; // a second signal ends the program
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace platform
