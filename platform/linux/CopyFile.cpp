#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

bool CopyData(int from, int to) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// The copy takes the source's read-only and executable bits, as a Windows copy
// takes the source's attributes.
mode_t CopyMode(mode_t sourceMode) {
    mode_t mode = 0666 & ~host::CurrentUmask();
    if (host::IsReadOnlyMode(sourceMode))
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return mode | (sourceMode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

bool CheckDestination(const std::string& dst, bool failIfExists) {
    struct stat st {};
    if (::stat(dst.c_str(), &st) == 0) {
        if (failIfExists) {
            SetLastError(kErrorAlreadyExists);
            return false;
        }
        if (S_ISDIR(st.st_mode) || host::IsReadOnlyMode(st.st_mode)) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
    }
    return host::FolderAcceptsChanges(host::ParentOf(dst));
}

} // namespace

bool CopyFile(const std::wstring& src, const std::wstring& dst, bool failIfExists) {
    std::string from;
    std::string to;
    if (!host::MapToHost(src, from) || !host::MapToHost(dst, to))
        return false;
    Descriptor in(host::OpenHostPath(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0) {
        host::SetErrorFromErrno(errno, from);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!CheckDestination(to, failIfExists))
        return false;
    // Below the link-free folder the copy lands only where no link leads.
    std::string name;
    const int parent = host::OpenLinkFreeParent(to, name);
    if (parent >= 0)
        ::close(parent);
    else if (parent != host::kNotBelowLinkFreeFolder) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }

    std::string temp = to + ".copy.XXXXXX";
    Descriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.Get() < 0) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    const bool copied = CopyData(in.Get(), out.Get()) &&
                        ::fchmod(out.Get(), CopyMode(st.st_mode)) == 0 && ::fsync(out.Get()) == 0;
    int err = errno;
    bool placed = false;
    if (copied) {
        // link() refuses an existing name, so a file that appeared meanwhile is kept.
        placed = failIfExists ? ::link(temp.c_str(), to.c_str()) == 0
                              : ::rename(temp.c_str(), to.c_str()) == 0;
        err = errno;
    }
    if (!placed || failIfExists)
        ::unlink(temp.c_str());
    if (!placed) {
        host::SetErrorFromErrno(err, to);
        return false;
    }
    return true;
}

} // namespace platform
