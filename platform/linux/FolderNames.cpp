// Names looked up without regard to case. A name that is missing as spelled costs a look
// through its folder for another spelling; a run that makes many files in one folder
// would read that folder again for every one of them. The names of the folders looked
// through are therefore kept, folded, and kept current by the kernel's notifications of
// every entry made, removed or renamed in them (inotify), whoever changes them: a kept
// listing answers exactly what reading the folder at that moment would. Where the
// notifications are not available, the folder is read at every lookup, as before.
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace platform::host {

namespace {

bool IsListable(const char* name, size_t length) {
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return false;
    return g_utf8_validate(name, static_cast<gssize>(length), nullptr);
}

// Folded name -> the names that fold to it, in byte order.
using Listing = std::map<std::string, std::set<std::string>>;

void AddName(Listing& listing, const std::string& name) {
    if (IsListable(name.c_str(), name.size()))
        listing[CaseFolded(name)].insert(name);
}

void RemoveName(Listing& listing, const std::string& name) {
    if (!IsListable(name.c_str(), name.size()))
        return;
    const auto it = listing.find(CaseFolded(name));
    if (it == listing.end())
        return;
    it->second.erase(name);
    if (it->second.empty())
        listing.erase(it);
}

// Reads the open folder's entries into listing; takes the descriptor.
bool ReadFolder(int fd, Listing& listing) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir))
        if (IsListable(entry->d_name, std::strlen(entry->d_name)))
            listing[CaseFolded(entry->d_name)].insert(entry->d_name);
    ::closedir(dir);
    return true;
}

struct KeptFolder {
    dev_t device = 0;
    ino_t inode = 0;
    int watch = -1;
    uint64_t lastUse = 0;
    Listing names;
};

class FolderNames {
public:
    // found: the name of folder that folds like name, the first in byte order.
    bool Find(const std::string& folder, const struct stat& status, const std::string& name,
              std::string& found) {
        const KeptAnswer answer = FindKept(folder, status, name, found);
        if (answer == KeptAnswer::Unknown)
            return ReadAndFind(folder, name, found);
        return answer == KeptAnswer::Found;
    }

    // The same from the kept listing alone: Unknown where none can be kept.
    KeptAnswer FindKept(const std::string& folder, const struct stat& status,
                        const std::string& name, std::string& found) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Watching())
            return KeptAnswer::Unknown;
        Apply();
        KeptFolder* kept = Lookup(status);
        if (!kept)
            kept = Keep(folder, status);
        if (!kept)
            return KeptAnswer::Unknown;
        kept->lastUse = ++m_uses;
        const auto it = kept->names.find(CaseFolded(name));
        if (it == kept->names.end() || it->second.empty())
            return KeptAnswer::Missing;
        // The exact spelling when it is there (a caller may ask without having looked).
        found = it->second.contains(name) ? name : *it->second.begin();
        return KeptAnswer::Found;
    }

private:
    static constexpr size_t kFoldersKept = 256;
    static constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

    bool Watching() {
        if (m_notify == -1) {
            m_notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            if (m_notify < 0)
                m_notify = -2; // no instance left for this user, or no inotify: read folders
        }
        return m_notify >= 0;
    }

    static bool ReadAndFind(const std::string& folder, const std::string& name,
                            std::string& found) {
        const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        Listing listing;
        if (fd < 0 || !ReadFolder(fd, listing))
            return false;
        const auto it = listing.find(CaseFolded(name));
        if (it == listing.end())
            return false;
        found = it->second.contains(name) ? name : *it->second.begin();
        return true;
    }

    KeptFolder* Lookup(const struct stat& status) {
        for (KeptFolder& kept : m_folders)
            if (kept.device == status.st_dev && kept.inode == status.st_ino)
                return &kept;
        return nullptr;
    }

    KeptFolder* ByWatch(int watch) {
        for (KeptFolder& kept : m_folders)
            if (kept.watch == watch)
                return &kept;
        return nullptr;
    }

    // Watches the folder first and reads it after, so that a change made while it is read
    // arrives as a notification and is applied over what was read.
    KeptFolder* Keep(const std::string& folder, const struct stat& status) {
        const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return nullptr;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || opened.st_dev != status.st_dev ||
            opened.st_ino != status.st_ino) {
            ::close(fd);
            return nullptr; // replaced since the caller looked: read it this once
        }
        // The watch is set on the folder just opened, not on what its path names by now.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int watch = ::inotify_add_watch(m_notify, self.c_str(), kEvents);
        if (watch < 0) {
            ::close(fd);
            return nullptr;
        }
        if (KeptFolder* same = ByWatch(watch))
            Drop(*same, false); // one inode, one watch: the older listing goes
        if (m_folders.size() >= kFoldersKept)
            Drop(Oldest(), true);
        KeptFolder kept;
        kept.device = opened.st_dev;
        kept.inode = opened.st_ino;
        kept.watch = watch;
        if (!ReadFolder(fd, kept.names)) {
            ::inotify_rm_watch(m_notify, watch);
            return nullptr;
        }
        m_folders.push_back(std::move(kept));
        Apply();
        return Lookup(status);
    }

    KeptFolder& Oldest() {
        KeptFolder* oldest = &m_folders.front();
        for (KeptFolder& kept : m_folders)
            if (kept.lastUse < oldest->lastUse)
                oldest = &kept;
        return *oldest;
    }

    void Drop(KeptFolder& kept, bool unwatch) {
        if (unwatch)
            ::inotify_rm_watch(m_notify, kept.watch);
        const size_t index = static_cast<size_t>(&kept - m_folders.data());
        m_folders.erase(m_folders.begin() + static_cast<std::ptrdiff_t>(index));
    }

    void DropAll() {
        for (const KeptFolder& kept : m_folders)
            ::inotify_rm_watch(m_notify, kept.watch);
        m_folders.clear();
    }

    // Applies every notification waiting, in order.
    void Apply() {
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(m_notify, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR)
                    continue;
                return; // EAGAIN: nothing more waits
            }
            // A read ends only before an event that would not fit: with room for the
            // longest one left, everything that waited has been read.
            const bool drained =
                static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    DropAll(); // changes were lost: every folder is read again when asked
                    continue;
                }
                KeptFolder* kept = ByWatch(event->wd);
                if (!kept)
                    continue;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    Drop(*kept, (event->mask & IN_IGNORED) == 0);
                    continue;
                }
                if (event->len == 0)
                    continue;
                const std::string name(event->name, ::strnlen(event->name, event->len));
                if (event->mask & (IN_CREATE | IN_MOVED_TO))
                    AddName(kept->names, name);
                else if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                    RemoveName(kept->names, name);
            }
            if (drained)
                return;
        }
    }

    std::mutex m_mutex;
    int m_notify = -1; // -1 not yet made, -2 not available
    std::vector<KeptFolder> m_folders;
    uint64_t m_uses = 0;
};

FolderNames& Names() {
    static FolderNames* names = new FolderNames; // never destroyed: workers may still look
    return *names;
}

} // namespace

bool FindEntryIgnoringCase(const std::string& hostFolder, const struct stat& folder,
                           const std::string& name, std::string& found) {
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr))
        return false;
    return Names().Find(hostFolder, folder, name, found);
}

KeptAnswer FindInKeptListing(const std::string& hostFolder, const struct stat& folder,
                             const std::string& name, std::string& found) {
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr))
        return KeptAnswer::Unknown;
    return Names().FindKept(hostFolder, folder, name, found);
}

} // namespace platform::host
