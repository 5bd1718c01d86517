#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/linux/HostFs.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::mutex g_mutex;
std::string g_folder; // host path without trailing '/', "" when no rule applies

std::string Folder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_folder;
}

std::string Absolute(const std::string& hostPath) {
    if (!hostPath.empty() && hostPath[0] == '/')
        return hostPath;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return std::string();
    return std::string(cwd) + "/" + hostPath;
}

// The parts of path after prefix + "/", or false when path is not below prefix.
bool PartsBelow(const std::string& path, const std::string& prefix,
                std::vector<std::string>& parts) {
    if (prefix.empty() || path.size() <= prefix.size() + 1 ||
        path.compare(0, prefix.size(), prefix) != 0 ||
        (prefix != "/" && path[prefix.size()] != '/'))
        return false;
    std::string part;
    for (size_t i = prefix.size(); i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    return !parts.empty();
}

// Folders walked for lookups, by absolute host path. Dropped whenever a folder may
// have been removed or renamed through this layer, so that a kept descriptor never
// stands for a folder the layer replaced.
struct KeptFolders {
    std::mutex mutex;
    std::string rule; // the link-free folder they were walked from
    std::vector<std::pair<std::string, std::shared_ptr<const int>>> folders;
};

KeptFolders& Kept() {
    static KeptFolders* kept = new KeptFolders; // never destroyed: workers may still look
    return *kept;
}

std::shared_ptr<const int> HoldDescriptor(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* held) {
        ::close(*held);
        delete held;
    });
}

} // namespace

void host::ForgetKeptFolders() {
    KeptFolders& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.folders.clear();
}

namespace {

// The kept folder of an absolute path's parent, found without copying a string (a long
// list looks up millions of files of a few folders): false when it is not kept.
bool FindKeptParent(const std::string& hostPath, std::shared_ptr<const int>& folder,
                    std::string& name) {
    if (hostPath.empty() || hostPath[0] != '/')
        return false;
    const std::string_view path(hostPath);
    const size_t slash = path.rfind('/');
    const std::string_view parent = path.substr(0, slash);
    const std::string_view last = path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return false;
    KeptFolders& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    {
        std::lock_guard<std::mutex> ruleLock(g_mutex);
        if (g_folder.empty() || kept.rule != g_folder)
            return false;
    }
    for (const auto& [keptPath, fd] : kept.folders)
        if (keptPath == parent) {
            folder = fd;
            name.assign(last);
            return true;
        }
    return false;
}

} // namespace

int host::KeptLinkFreeParent(const std::string& hostPath, std::shared_ptr<const int>& folder,
                             std::string& name) {
    if (FindKeptParent(hostPath, folder, name))
        return 0;
    const std::string rule = Folder();
    if (rule.empty())
        return kNotBelowLinkFreeFolder;
    const std::string absolute = Absolute(hostPath);
    const size_t slash = absolute.rfind('/');
    if (slash == std::string::npos || slash + 1 >= absolute.size())
        return OpenLinkFreeParent(hostPath, name) == kNotBelowLinkFreeFolder
                   ? kNotBelowLinkFreeFolder
                   : (errno = ENOENT, -1);
    const std::string parent = absolute.substr(0, slash);
    const std::string last = absolute.substr(slash + 1);
    KeptFolders& kept = Kept();
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (kept.rule != rule) {
            kept.folders.clear();
            kept.rule = rule;
        }
        for (const auto& [path, fd] : kept.folders)
            if (path == parent && last != "." && last != "..") {
                folder = fd;
                name = last;
                return 0;
            }
    }
    const int fd = OpenLinkFreeParent(hostPath, name);
    if (fd < 0)
        return fd;
    folder = HoldDescriptor(fd);
    if (name != last)
        return 0; // a path spelled with "." parts: used once, not kept
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.rule == rule) {
        constexpr size_t kFoldersKept = 16;
        if (kept.folders.size() >= kFoldersKept)
            kept.folders.erase(kept.folders.begin());
        kept.folders.emplace_back(parent, folder);
    }
    return 0;
}

void SetLinkFreeFolder(const std::wstring& folder) {
    std::string host = folder.empty() ? std::string() : Absolute(ToHostPath(folder));
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_folder = host;
    }
    host::ForgetKeptFolders();
}

namespace {

// The parts of hostPath below the link-free folder; false when the rule does not apply.
// A ".." part is refused with EACCES (true, with refused set): a way out of the folder is
// no way below it.
bool PartsUnderRule(const std::string& hostPath, std::string& folder,
                    std::vector<std::string>& parts, bool& refused) {
    refused = false;
    folder = Folder();
    if (folder.empty() || !PartsBelow(Absolute(hostPath), folder, parts))
        return false;
    for (const std::string& part : parts)
        if (part == "..") {
            errno = EACCES;
            refused = true;
        }
    return true;
}

// The parent of parts walked one folder at a time from the link-free folder, each
// opened without following a link: ENOTDIR for a link or a file where a folder should
// be. The reference the one-call walk below must agree with, and its stand-in where
// the kernel has no openat2.
int WalkParent(const std::string& folder, const std::vector<std::string>& parts) {
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next =
            ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

// The link-free folder held open for the one-call walk, while its path still names it.
struct HeldRule {
    std::mutex mutex;
    std::string folder;
    std::shared_ptr<const int> fd;
    dev_t device = 0;
    ino_t inode = 0;
};

HeldRule& Held() {
    static HeldRule* held = new HeldRule; // never destroyed: workers may still walk
    return *held;
}

std::atomic<bool> g_noOpenat2{false};

// The link-free folder as its path names it now: the held descriptor when the path
// still leads to the same folder (one stat instead of an open and a close per walk),
// else a new one. Null with errno set when it cannot be opened.
std::shared_ptr<const int> RuleFolder(const std::string& folder) {
    struct stat now {};
    if (::stat(folder.c_str(), &now) != 0)
        return nullptr;
    HeldRule& held = Held();
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        if (held.fd && held.folder == folder && held.device == now.st_dev &&
            held.inode == now.st_ino)
            return held.fd;
    }
    const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0)
        return nullptr;
    if (::fstat(fd, &opened) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return nullptr;
    }
    std::shared_ptr<const int> hold = HoldDescriptor(fd);
    std::lock_guard<std::mutex> lock(held.mutex);
    held.folder = folder;
    held.fd = hold;
    held.device = opened.st_dev;
    held.inode = opened.st_ino;
    return hold;
}

// openat2 below the link-free folder with no link anywhere on the way, in one call.
// Answers -2 where that call is not to be trusted for the exact answer (no openat2, a
// filter refusing it, or a link on the way, which the folder-by-folder walk reports as
// the file calls have always reported it): the caller walks instead.
constexpr int kWalkInstead = -2;
int OpenBeneath(const std::string& folder, const std::string& relative, int flags, mode_t mode) {
    if (g_noOpenat2.load(std::memory_order_relaxed))
        return kWalkInstead;
    const std::shared_ptr<const int> root = RuleFolder(folder);
    if (!root)
        return -1;
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, *root, relative.c_str(), &how, sizeof how);
    if (fd >= 0)
        return static_cast<int>(fd);
    switch (errno) {
    case ENOSYS:
        g_noOpenat2.store(true, std::memory_order_relaxed);
        return kWalkInstead;
    case ELOOP:
    case EPERM:
    case EINVAL:
    case EAGAIN:
    case EXDEV:
    case E2BIG:
        return kWalkInstead;
    default:
        return -1;
    }
}

std::string Joined(const std::vector<std::string>& parts, size_t count) {
    std::string path;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            path += '/';
        path += parts[i];
    }
    return path;
}

} // namespace

int host::OpenLinkFreeParent(const std::string& hostPath, std::string& name) {
    std::string folder;
    std::vector<std::string> parts;
    bool refused = false;
    if (!PartsUnderRule(hostPath, folder, parts, refused))
        return kNotBelowLinkFreeFolder;
    if (refused)
        return -1;
    const std::string relative = parts.size() > 1 ? Joined(parts, parts.size() - 1) : ".";
    int fd = OpenBeneath(folder, relative, O_PATH | O_DIRECTORY, 0);
    if (fd == kWalkInstead)
        fd = WalkParent(folder, parts);
    if (fd >= 0)
        name = parts.back();
    return fd;
}

int host::OpenHostPath(const std::string& hostPath, int flags, mode_t mode) {
    std::string folder;
    std::vector<std::string> parts;
    bool refused = false;
    if (!PartsUnderRule(hostPath, folder, parts, refused))
        return ::open(hostPath.c_str(), flags, mode);
    if (refused)
        return -1;
    const int fd = OpenBeneath(folder, Joined(parts, parts.size()), flags | O_NOFOLLOW, mode);
    if (fd != kWalkInstead)
        return fd;
    const int parent = WalkParent(folder, parts);
    if (parent < 0)
        return -1;
    const int opened = ::openat(parent, parts.back().c_str(), flags | O_NOFOLLOW, mode);
    const int err = errno;
    ::close(parent);
    errno = err;
    return opened;
}

int host::OpenKeptHostPath(const std::string& hostPath, int flags) {
    std::shared_ptr<const int> folder;
    std::string name;
    const int walked = KeptLinkFreeParent(hostPath, folder, name);
    if (walked == kNotBelowLinkFreeFolder)
        return ::open(hostPath.c_str(), flags);
    if (walked < 0)
        return -1;
    return ::openat(*folder, name.c_str(), flags | O_NOFOLLOW);
}

} // namespace platform
