/*
 * Lists the entries of one folder whose names match the mask in the last part of a pattern.
 * FindFiles splits the pattern, maps and opens the folder, filters each name through MatchesMask
 * and asks AttributesAt about it relative to the open folder. The result is emptied first, so a
 * failure leaves it empty, while success gives at least "." and "..", even when no name matched.
 */
#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/Text.h"
#include "platform/linux/HostFs.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// "*" and "*.*" match every name, as they do on Windows; other masks match with
// '*' and '?' without regard to case.
bool MatchesMask(const std::string& mask, const std::string& name) {
    // fnmatch would demand a dot for "*.*" and miss a name such as README.
    if (mask.empty() || mask == "*" || mask == "*.*")
        return true;
    return ::fnmatch(host::CaseFolded(mask).c_str(), host::CaseFolded(name).c_str(),
                     FNM_NOESCAPE) == 0;
}

uint32_t AttributesAt(int folder, const char* name) {
    struct stat link {};
    // An entry that vanished after its name was read is still listed, as a normal file.
    if (::fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) != 0)
        return kFileAttributeNormal;
    // A link is reported as such, so that callers emptying a tree remove the link
    // instead of walking into what it leads to.
    const uint32_t reparse = S_ISLNK(link.st_mode) ? kFileAttributeReparsePoint : 0;
    struct stat st = link;
    // Only links need this second look, at the target. A link to a folder gets both the folder and
    // the reparse flag; one that leads nowhere gets the reparse flag alone.
    if (reparse && ::fstatat(folder, name, &st, 0) != 0)
        return kFileAttributeReparsePoint;
    const uint32_t readOnly = host::IsReadOnlyMode(st.st_mode) ? kFileAttributeReadOnly : 0;
    if (S_ISDIR(st.st_mode))
        return kFileAttributeDirectory | readOnly | reparse;
    const uint32_t flags = readOnly | reparse;
    return flags ? flags : kFileAttributeNormal;
}

} // namespace

bool FindFiles(const std::wstring& pattern, std::vector<FindEntry>& entries) {
    entries.clear();
    const size_t split = pattern.find_last_of(L"\\/");
    // "logs\*.txt" gives the folder "logs\" and the mask "*.txt"; "*.txt" alone searches the
    // current folder; "logs\" leaves an empty mask, which matches everything.
    const std::wstring folder = split == std::wstring::npos ? L"." : pattern.substr(0, split + 1);
    const std::string mask =
        ToUtf8(split == std::wstring::npos ? pattern : pattern.substr(split + 1));
    std::string host;
    if (!host::MapToHost(folder, host))
        return false;
    // Below the link-free folder the listed folder is reached without following a link.
    DIR* dir = nullptr;
    std::string name;
    const int parent = host::OpenLinkFreeParent(host, name);
    if (parent == host::kNotBelowLinkFreeFolder) {
        dir = ::opendir(host.c_str());
    } else if (parent >= 0) {
        const int fd =
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved because closing the parent may overwrite errno.
        const int err = errno;
        ::close(parent);
        // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves it
        // to be closed here.
        dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (fd >= 0 && !dir)
            ::close(fd);
        else if (fd < 0)
            errno = err == ELOOP ? ENOTDIR : err;
    }
    if (!dir) {
        // A missing folder is reported like a path part that is not a folder.
        host::SetErrorFromErrno(errno == ENOENT ? ENOTDIR : errno, host);
        return false;
    }
    std::vector<std::pair<std::string, uint32_t>> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(mask, name))
            continue;
        found.emplace_back(name, AttributesAt(::dirfd(dir), entry->d_name));
    }
    ::closedir(dir);
    // readdir promises no order. Sorting goes by the bytes of the name, so "Zeta" comes before
    // "alpha".
    std::sort(found.begin(), found.end());
    entries.push_back({L".", kFileAttributeDirectory});
    entries.push_back({L"..", kFileAttributeDirectory});
    for (const auto& [name, attributes] : found)
        entries.push_back({FromUtf8(name), attributes});
    return true;
}

} // namespace platform
