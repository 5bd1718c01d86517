/*
 * Pushes written data to disk through OnDescriptor, which opens the path, runs one sync call on it
 * and turns a failure into the last error.
 */
#include "platform/Files.h"

#include "platform/linux/HostFs.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Runs flush on a read-only descriptor of path (a file or a folder).
template <typename Flush> bool OnDescriptor(const std::wstring& path, int flags, Flush flush) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    // O_NOFOLLOW makes a link in the last place of the path fail instead of flushing its target.
    const int fd = host::OpenHostPath(host, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    const bool flushed = flush(fd) == 0;
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!flushed)
        host::SetErrorFromErrno(err, host);
    return flushed;
}

} // namespace

// fdatasync leaves out metadata not needed to read the data back, such as times.
bool FlushFileToDisk(const std::wstring& path) {
    return OnDescriptor(path, O_NONBLOCK, [](int fd) { return ::fdatasync(fd); });
}

bool FlushFolderToDisk(const std::wstring& folder) {
    return OnDescriptor(folder, O_DIRECTORY, [](int fd) { return ::fsync(fd); });
}

bool FlushFileSystemOf(const std::wstring& folder) {
    return OnDescriptor(folder, O_DIRECTORY, [](int fd) { return ::syncfs(fd); });
}

} // namespace platform
