#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A path's parent walked below the link-free folder (HostFs.h) and closed at the end;
// where the rule does not apply, the path itself is used from the current folder.
class WalkedParent {
public:
    explicit WalkedParent(const std::string& host) : m_fd(host::OpenLinkFreeParent(host, m_name)) {
        if (m_fd == host::kNotBelowLinkFreeFolder)
            m_name = host;
    }
    ~WalkedParent() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WalkedParent(const WalkedParent&) = delete;
    WalkedParent& operator=(const WalkedParent&) = delete;
    bool Failed() const { return m_fd < 0 && m_fd != host::kNotBelowLinkFreeFolder; }
    int Fd() const { return m_fd >= 0 ? m_fd : AT_FDCWD; }
    const char* Name() const { return m_name.c_str(); }

private:
    std::string m_name;
    int m_fd;
};

// The target's name in the source's folder: its last part, or the whole path where no
// folder was walked (the names are then used from the current folder as mapped).
std::string LastName(const char* sourceName, const std::string& from, const std::string& to) {
    if (sourceName == from)
        return to;
    const size_t slash = to.rfind('/');
    return slash == std::string::npos ? to : to.substr(slash + 1);
}

} // namespace

bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst) {
    // Only a file is moved (checked below), so the folders kept for lookups all stay.
    std::string from;
    std::string to;
    if (!host::MapToHost(src, from) || !host::MapToHost(dst, to))
        return false;
    // Below the link-free folder both ends are reached without a link, and the checks
    // and the rename act on the same walked folders: nothing swapped in between them
    // can lead the move elsewhere.
    const WalkedParent source(from);
    if (source.Failed()) {
        host::SetErrorFromErrno(errno, from);
        return false;
    }
    // Most moves stay in one folder (a file put in place from beside it): walked once.
    std::optional<WalkedParent> elsewhere;
    if (host::ParentOf(from) != host::ParentOf(to))
        elsewhere.emplace(to);
    const WalkedParent& target = elsewhere ? *elsewhere : source;
    if (target.Failed()) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    const std::string targetName =
        elsewhere ? std::string(target.Name()) : LastName(source.Name(), from, to);
    struct stat st {};
    if (::fstatat(source.Fd(), source.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        host::SetErrorFromErrno(errno, from);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::fstatat(target.Fd(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) || host::IsReadOnlyMode(st.st_mode))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!host::FolderAcceptsChanges(host::ParentOf(to)))
        return false;
    if (::renameat(source.Fd(), source.Name(), target.Fd(), targetName.c_str()) != 0) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    return true;
}

} // namespace platform
