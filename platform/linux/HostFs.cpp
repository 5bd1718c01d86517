/*
 * Gives the layer its Windows view of the host: paths are mapped to host form, and failures become
 * Windows codes left through SetLastError. Functions that change or check folders return false
 * with that code already set, so callers need only pass the failure on. Errno values go through
 * one table, with a missing entry refined by a look at its parent folder. The rest answers
 * questions about names, drive roots and the process's user.
 */
#include "platform/linux/HostFs.h"

#include "platform/Drives.h"
#include "platform/ErrorCodes.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

namespace platform::host {

namespace {

// Several errno values share one code, so the exact cause is lost here; one not listed becomes the
// general failure code.
long MapErrno(int err) {
    switch (err) {
    case 0:
        return kErrorSuccess;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case ETXTBSY:
        return kErrorAccessDenied;
    case EEXIST:
        return kErrorAlreadyExists;
    case ENOTEMPTY:
        return kErrorDirNotEmpty;
    case EBUSY:
    case EWOULDBLOCK:
        return kErrorSharingViolation;
    case ENOSPC:
    case EDQUOT:
        return kErrorDiskFull;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOEXEC:
        return kErrorBadExeFormat;
    case EBADF:
        return kErrorInvalidHandle;
    default:
        return kErrorGenFailure;
    }
}

} // namespace

bool MapToHost(const std::wstring& windowsPath, std::string& hostPath) {
    hostPath = ToHostPath(windowsPath);
    if (hostPath.empty()) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    return true;
}

bool MapToHost(const std::wstring& windowsPath, std::string& hostPath, SeenEntry& seen,
               bool listingFirst) {
    hostPath = ToHostPathSeeing(windowsPath, seen, listingFirst);
    if (hostPath.empty()) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    return true;
}

// Trailing slashes are dropped first, so "/a/b/" gives "/a" and not "/a/b". The size check keeps
// "/" itself from becoming empty.
std::string ParentOf(const std::string& hostPath) {
    std::string p = hostPath;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

void SetErrorFromErrno(int err, const std::string& hostPath) {
    long code = MapErrno(err);
    // Windows tells a missing file from a missing folder, while ENOENT covers both. For "/a/b/c"
    // the code stays "file not found" if /a/b is a folder, and becomes "path not found" if it is
    // not. The stat here may change errno, which does no harm because err was passed by value.
    if (err == ENOENT && !hostPath.empty()) {
        struct stat st {};
        const std::string parent = ParentOf(hostPath);
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            code = kErrorPathNotFound;
    }
    SetLastError(code);
}

void SetErrorFromErrno(int err, const std::string& hostPath, const SeenEntry& seen) {
    if (err == ENOENT && seen.state == SeenEntry::Missing)
        SetLastError(kErrorFileNotFound);
    else
        SetErrorFromErrno(err, hostPath);
}

bool UnlinkEntry(const std::string& hostPath) {
    // Checked before the unlink because the kernel lets root remove entries from a folder without
    // write bits.
    if (!FolderAcceptsChanges(ParentOf(hostPath)))
        return false;
    if (::unlink(hostPath.c_str()) != 0) {
        SetErrorFromErrno(errno, hostPath);
        return false;
    }
    return true;
}

bool FolderAcceptsChanges(const std::string& hostFolder) {
    struct stat st {};
    // stat follows links, so a link to a folder is judged by the folder it leads to.
    if (::stat(hostFolder.c_str(), &st) != 0) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    return FolderStatusAcceptsChanges(st);
}

bool FolderStatusAcceptsChanges(const struct stat& folder) {
    if (!S_ISDIR(folder.st_mode)) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    if (IsReadOnlyMode(folder.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return true;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // Reached when HOME is unset or not absolute. The record lies in storage that a later getpwuid
    // call may overwrite, so the name is returned as a copy.
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return pw->pw_dir;
    return "/";
}

std::string CaseFolded(const std::string& name) {
    // ASCII folds to ASCII by its letters alone (only other text can fold to ASCII).
    bool ascii = true;
    for (const char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Plain ASCII is folded here without GLib: "README.TXT" becomes "readme.txt".
    if (ascii) {
        std::string folded = name;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    // g_utf8_casefold needs valid UTF-8, so other bytes go back untouched, their ASCII letters
    // included.
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr))
        return name;
    // Folding can change the length in letters, as "ß" becomes "ss". GLib allocates the result,
    // which must go back through g_free once copied.
    gchar* folded = g_utf8_casefold(name.c_str(), static_cast<gssize>(name.size()));
    std::string result = folded;
    g_free(folded);
    return result;
}

// Trailing slashes go first, so "/mnt/c/" matches a drive whose hostDir is "/mnt/c".
bool IsDriveRootFolder(const std::string& hostPath) {
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path == "/")
        return true;
    for (const Drive& drive : *CurrentDriveTable())
        if (drive.hostDir == path)
            return true;
    return false;
}

uid_t EffectiveUser() {
    static const uid_t self = ::geteuid();
    return self;
}

mode_t CurrentUmask() {
    // umask() itself changes the mask, which would race with other threads creating
    // files; the kernel reports it in the status file instead.
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            // The value is octal: "0022" is read as 022, which takes write permission from group
            // and others. The same 022 stands when the file cannot be opened or has no such line.
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

} // namespace platform::host
