#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

struct OpenMode {
    int flags = 0;
    const char* streamMode = "r";
    bool writes = false;
};

bool ParseMode(const char* mode, OpenMode& parsed) {
    if (!mode || !*mode)
        return false;
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p)
        plus = plus || *p == '+';
    switch (mode[0]) {
    case 'r':
        parsed.flags = plus ? O_RDWR : O_RDONLY;
        parsed.streamMode = plus ? "r+" : "r";
        parsed.writes = plus;
        return true;
    case 'w':
        parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        parsed.streamMode = plus ? "w+" : "w";
        parsed.writes = true;
        return true;
    case 'a':
        parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        parsed.streamMode = plus ? "a+" : "a";
        parsed.writes = true;
        return true;
    default:
        return false;
    }
}

// The checks Windows makes before opening for writing: not a folder, not read-only,
// and a new file only in a folder that takes new entries. What the mapping saw of the
// entry and its folder is taken as it is instead of being asked for again.
bool MayOpen(const std::string& host, bool writes, bool creates, const host::SeenEntry& seen) {
    if (writes && seen.state == host::SeenEntry::Missing) {
        if (!creates) {
            SetLastError(kErrorFileNotFound);
            return false;
        }
        return host::FolderStatusAcceptsChanges(seen.folder);
    }
    struct stat st {};
    bool found = false;
    if (writes && seen.state == host::SeenEntry::Found) {
        st = seen.entry;
        found = true;
    } else {
        found = (writes ? ::lstat(host.c_str(), &st) : ::stat(host.c_str(), &st)) == 0;
    }
    // A link at the name is replaced when writing, so what it leads to does not count.
    if (found && writes && S_ISLNK(st.st_mode)) {
        found = false;
        errno = ENOENT;
    }
    if (found) {
        if (S_ISDIR(st.st_mode) || (writes && host::IsReadOnlyMode(st.st_mode))) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
        return true;
    }
    if (errno != ENOENT || !creates) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return host::FolderAcceptsChanges(host::ParentOf(host));
}

// Keeps a descriptor only when it is a regular file: a folder is refused as Windows
// refuses to open one as a file, and a FIFO, socket or device is never a game file (its
// reads and writes could wait for ever). Opened without blocking, so that a FIFO
// without a peer could not hold the open itself; the flag is left on a kept descriptor,
// as it changes nothing for a regular file (its reads and writes wait for the disk
// either way), which saves two calls per file. The descriptor is closed when refused;
// st receives its status.
bool KeepIfNotFolder(int fd, struct stat& st) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return true;
}

// Opens for reading. No checks ahead of the open (its errors and the folder test
// after it give the same answers), and the path is tried as spelled, through the kept
// folder of its parent, before other spellings are looked up: one call for each file
// the update checks, which looks up its last part only.
int OpenForReading(const std::wstring& path, int flags, struct stat& st) {
    std::string host = host::AsSpelledHostPath(path);
    int fd = host.empty() ? -1 : host::OpenKeptHostPath(host, flags | O_CLOEXEC | O_NONBLOCK);
    host::SeenEntry seen;
    if (fd < 0 && (host.empty() || errno == ENOENT)) {
        const std::string asSpelled = host;
        // Missing as spelled: only other spellings are left to look for.
        if (!host::MapToHost(path, host, seen, !asSpelled.empty()))
            return -1;
        errno = ENOENT;
        if (host != asSpelled)
            fd = host::OpenHostPath(host, flags | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host, seen);
        return -1;
    }
    return KeepIfNotFolder(fd, st) ? fd : -1;
}

int OpenForReading(const std::wstring& path, int flags) {
    struct stat st {};
    return OpenForReading(path, flags, st);
}

// Opens for writing without ever following a link at the name: a missing file is
// created exclusively (O_EXCL), so nothing planted in the meantime is taken for it; an
// existing one is opened as it is; a link is removed and a new file made in its place.
// created tells that the descriptor is of a file this call made.
int OpenForWriting(const std::string& host, int flags, bool& created) {
    created = false;
    const int base = (flags & ~(O_CREAT | O_TRUNC)) | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (flags & O_CREAT) {
            const int fd = host::OpenHostPath(host, base | O_CREAT | O_EXCL, 0666);
            created = fd >= 0;
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        const int fd = host::OpenHostPath(host, base | (flags & O_TRUNC));
        if (fd >= 0)
            return fd;
        if (errno == ENOENT && (flags & O_CREAT))
            continue; // removed since the exclusive attempt: try that again
        if (errno != ELOOP)
            return -1;
        if (!host::UnlinkEntry(host)) {
            errno = EACCES;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// A file of another user in a folder everybody may write to (a shared TMP) was put
// there by someone else: what is written into it would be theirs to change.
bool PlantedByAnother(const std::string& host, const struct stat& st) {
    if (st.st_uid == host::EffectiveUser())
        return false;
    struct stat folder {};
    return ::stat(host::ParentOf(host).c_str(), &folder) == 0 && (folder.st_mode & S_IWOTH);
}

FileStream StreamOf(int fd, const char* mode) {
    std::FILE* stream = ::fdopen(fd, mode);
    if (!stream) {
        host::SetErrorFromErrno(errno);
        ::close(fd);
    }
    return FileStream(stream);
}

} // namespace

bool SeekFile(std::FILE* file, uint64_t offset) {
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

FileStream OpenFile(const std::wstring& path, const char* mode) {
    OpenMode parsed;
    if (!ParseMode(mode, parsed)) {
        SetLastError(host::kErrorInvalidParameter);
        return nullptr;
    }
    if (!parsed.writes) {
        const int fd = OpenForReading(path, parsed.flags);
        return fd < 0 ? nullptr : StreamOf(fd, parsed.streamMode);
    }
    std::string host;
    host::SeenEntry seen;
    // A file opened to be written anew is most often a new one: its folder's listing is
    // asked first.
    if (!host::MapToHost(path, host, seen, (parsed.flags & O_TRUNC) != 0) ||
        !MayOpen(host, parsed.writes, parsed.flags & O_CREAT, seen))
        return nullptr;
    bool created = false;
    const int fd = OpenForWriting(host, parsed.flags, created);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return nullptr;
    }
    // A file made exclusively by this call is a new regular file, planted by nobody:
    // nothing to check.
    if (created)
        return StreamOf(fd, parsed.streamMode);
    struct stat st {};
    if (!KeepIfNotFolder(fd, st))
        return nullptr;
    if (PlantedByAnother(host, st)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    return StreamOf(fd, parsed.streamMode);
}

FileStream OpenExclusiveLog(const std::wstring& path) {
    std::string host;
    host::SeenEntry seen;
    if (!host::MapToHost(path, host, seen) || !MayOpen(host, true, true, seen))
        return nullptr;
    // No O_TRUNC: another holder's file must not be emptied before the lock is ours.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        host::SetErrorFromErrno(err == EWOULDBLOCK ? EWOULDBLOCK : err);
        return nullptr;
    }
    if (::ftruncate(fd, 0) != 0) {
        host::SetErrorFromErrno(errno, host);
        ::close(fd);
        return nullptr;
    }
    return StreamOf(fd, "w");
}

ReadOnlyFile ReadOnlyFile::Open(const std::wstring& path) {
    ReadOnlyFile file;
    struct stat st {};
    file.m_fd = OpenForReading(path, O_RDONLY, st);
    if (file.m_fd < 0)
        return file;
    file.m_regular = S_ISREG(st.st_mode); // a pipe or a kernel file says 0 whatever it holds
    const auto ns = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    file.m_stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_regular(other.m_regular), m_stamp(other.m_stamp) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_regular = other.m_regular;
        m_stamp = other.m_stamp;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t ReadOnlyFile::Read(void* buffer, size_t size) {
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            host::SetErrorFromErrno(errno);
            return -1;
        }
    }
}

} // namespace platform
