#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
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

// The destination's folder: below the link-free folder the walked parent (HostFs.h),
// so that every step of the copy acts in the folder that was checked; elsewhere the
// current folder with the whole path.
class Destination {
public:
    explicit Destination(const std::string& host) : m_fd(host::OpenLinkFreeParent(host, m_name)) {
        if (m_fd == host::kNotBelowLinkFreeFolder)
            m_name = host;
    }
    ~Destination() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    bool Failed() const { return m_fd < 0 && m_fd != host::kNotBelowLinkFreeFolder; }
    bool Walked() const { return m_fd >= 0; }
    int Fd() const { return m_fd >= 0 ? m_fd : AT_FDCWD; }
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
    int m_fd;
};

bool CheckDestination(const Destination& dst, const std::string& host, bool failIfExists) {
    struct stat st {};
    // Below the link-free folder a link at the name is not followed (it is replaced).
    if (::fstatat(dst.Fd(), dst.Name().c_str(), &st, dst.Walked() ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        if (failIfExists) {
            SetLastError(kErrorAlreadyExists);
            return false;
        }
        if (S_ISDIR(st.st_mode) || host::IsReadOnlyMode(st.st_mode)) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
    }
    return host::FolderAcceptsChanges(host::ParentOf(host));
}

// A new file beside the destination under a unique name, created exclusively.
int CreateTemporary(const Destination& dst, std::string& tempName) {
    if (!dst.Walked()) {
        tempName = dst.Name() + ".copy.XXXXXX";
        return ::mkostemp(tempName.data(), O_CLOEXEC);
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                    static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&tempName));
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        seed = (seed ^ static_cast<uint64_t>(now.tv_nsec)) * 0xBF58476D1CE4E5B9ull + attempt;
        tempName = dst.Name() + ".copy.";
        for (int i = 0; i < 6; ++i)
            tempName += letters[(seed >> (i * 6)) % (sizeof letters - 1)];
        const int fd = ::openat(dst.Fd(), tempName.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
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
    // Below the link-free folder the copy lands only where no link leads, and the check,
    // the temporary file and the rename all act in the one folder reached that way.
    const Destination destination(to);
    if (destination.Failed()) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    if (!CheckDestination(destination, to, failIfExists))
        return false;

    std::string temp;
    Descriptor out(CreateTemporary(destination, temp));
    if (out.Get() < 0) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    const bool copied = CopyData(in.Get(), out.Get()) &&
                        ::fchmod(out.Get(), CopyMode(st.st_mode)) == 0 && ::fsync(out.Get()) == 0;
    int err = errno;
    bool placed = false;
    const int folder = destination.Fd();
    if (copied) {
        // link() refuses an existing name, so a file that appeared meanwhile is kept.
        placed = failIfExists
                     ? ::linkat(folder, temp.c_str(), folder, destination.Name().c_str(), 0) == 0
                     : ::renameat(folder, temp.c_str(), folder, destination.Name().c_str()) == 0;
        err = errno;
    }
    if (!placed || failIfExists)
        ::unlinkat(folder, temp.c_str(), 0);
    if (!placed) {
        host::SetErrorFromErrno(err, to);
        return false;
    }
    // The new name on stable storage too: a copy that commits a record (a list, a
    // manifest) is there after a power cut once it returned. The copy has succeeded
    // whatever the flush answers.
    // (The walked folder is a path descriptor, which takes no fsync: the folder is opened
    // through it.)
    const Descriptor parent(
        destination.Walked()
            ? ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : ::open(host::ParentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.Get() >= 0)
        ::fsync(parent.Get());
    return true;
}

} // namespace platform
