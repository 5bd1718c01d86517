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

namespace {

// The move itself, from and to mapped. With asSpelled (both ends mapped as spelled,
// nothing looked up), answers false with retry set and no error when an end is
// missing so and may exist in another spelling: the caller then maps with look-ups.
bool MoveMapped(const std::string& from, const std::string& to, const std::wstring& dst,
                bool asSpelled, bool& retry) {
    retry = false;
    // Below the link-free folder both ends are reached without a link, and the checks
    // and the rename act on the same walked folders: nothing swapped in between them
    // can lead the move elsewhere.
    const WalkedParent source(from);
    if (source.Failed()) {
        retry = asSpelled && (errno == ENOENT || errno == ENOTDIR);
        if (!retry)
            host::SetErrorFromErrno(errno, from);
        return false;
    }
    // Most moves stay in one folder (a file put in place from beside it): walked once.
    std::optional<WalkedParent> elsewhere;
    if (host::ParentOf(from) != host::ParentOf(to))
        elsewhere.emplace(to);
    const WalkedParent& target = elsewhere ? *elsewhere : source;
    if (target.Failed()) {
        retry = asSpelled && (errno == ENOENT || errno == ENOTDIR);
        if (!retry)
            host::SetErrorFromErrno(errno, to);
        return false;
    }
    const std::string targetName =
        elsewhere ? std::string(target.Name()) : LastName(source.Name(), from, to);
    struct stat st {};
    if (::fstatat(source.Fd(), source.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        retry = asSpelled && errno == ENOENT;
        if (!retry)
            host::SetErrorFromErrno(errno, from);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::fstatat(target.Fd(), targetName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode) || host::IsReadOnlyMode(st.st_mode)) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
    } else if (asSpelled && errno == ENOENT) {
        // A new name, unless the target exists in another spelling, which it must
        // replace: then the caller maps both ends again.
        std::string other;
        host::SeenEntry seen;
        if (!host::MapToHost(dst, other, seen, true))
            return false;
        if (other != to) {
            retry = true;
            return false;
        }
    }
    // The target's folder as walked, where it was: the one the rename acts on.
    if (target.Fd() == AT_FDCWD) {
        if (!host::FolderAcceptsChanges(host::ParentOf(to)))
            return false;
    } else if (::fstat(target.Fd(), &st) != 0) {
        SetLastError(kErrorPathNotFound);
        return false;
    } else if (!host::FolderStatusAcceptsChanges(st)) {
        return false;
    }
    if (::renameat(source.Fd(), source.Name(), target.Fd(), targetName.c_str()) != 0) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    return true;
}

} // namespace

bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst) {
    // Only a file is moved (checked below), so the folders kept for lookups all stay.
    // Both ends are tried as spelled first (a file put in place over its earlier copy):
    // other spellings are looked up only when one of them is missing so.
    const std::string fromAsSpelled = host::AsSpelledHostPath(src);
    const std::string toAsSpelled = host::AsSpelledHostPath(dst);
    bool retry = false;
    if (!fromAsSpelled.empty() && !toAsSpelled.empty()) {
        if (MoveMapped(fromAsSpelled, toAsSpelled, dst, true, retry))
            return true;
        if (!retry)
            return false;
    }
    std::string from;
    std::string to;
    if (!host::MapToHost(src, from) || !host::MapToHost(dst, to))
        return false;
    return MoveMapped(from, to, dst, false, retry);
}

} // namespace platform
