#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <mutex>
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

int host::KeptLinkFreeParent(const std::string& hostPath, std::shared_ptr<const int>& folder,
                             std::string& name) {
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

int host::OpenLinkFreeParent(const std::string& hostPath, std::string& name) {
    const std::string folder = Folder();
    if (folder.empty())
        return kNotBelowLinkFreeFolder;
    std::vector<std::string> parts;
    if (!PartsBelow(Absolute(hostPath), folder, parts))
        return kNotBelowLinkFreeFolder;
    for (const std::string& part : parts)
        if (part == "..") {
            errno = EACCES; // a way out of the folder is no way below it
            return -1;
        }
    int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next =
            ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err; // ENOTDIR for a link or a file where a folder should be
    }
    if (fd >= 0)
        name = parts.back();
    return fd;
}

int host::OpenHostPath(const std::string& hostPath, int flags, mode_t mode) {
    std::string name;
    const int parent = OpenLinkFreeParent(hostPath, name);
    if (parent == kNotBelowLinkFreeFolder)
        return ::open(hostPath.c_str(), flags, mode);
    if (parent < 0)
        return -1;
    const int fd = ::openat(parent, name.c_str(), flags | O_NOFOLLOW, mode);
    const int err = errno;
    ::close(parent);
    errno = err;
    return fd;
}

} // namespace platform
