#include "platform/Environment.h"

#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i]))
            return false;
    return true;
}

bool MakeFolder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

// The private temporary folder: <cache>/varnoq/tmp, owned by the user, mode 0700.
// A folder that is a link or belongs to someone else is refused; one that others may
// enter is closed again.
bool PrivateTempFolder(std::string& folder) {
    std::string cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        cache = xdg;
    else
        cache = host::HomeFolder() + "/.cache";
    const std::string varnoq = cache + "/varnoq";
    folder = varnoq + "/tmp";
    MakeFolder(cache, 0700);
    MakeFolder(varnoq, 0700);
    MakeFolder(folder, 0700);

    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool GetEnvironmentValue(const std::wstring& name, std::wstring& value) {
    if (EqualsIgnoringCase(name, L"TMP")) {
        if (const char* tmp = std::getenv("TMP"); tmp && tmp[0]) {
            // A host folder is handed back in Windows form so that paths joined to it
            // with backslashes map back to it.
            value = tmp[0] == '/' ? FromHostPath(tmp) : FromUtf8(tmp);
            return true;
        }
        std::string folder;
        if (!PrivateTempFolder(folder))
            return false;
        value = FromHostPath(folder);
        return true;
    }
    if (EqualsIgnoringCase(name, L"SystemDrive")) {
        value = L"C:";
        return true;
    }
    const char* raw = std::getenv(ToUtf8(name).c_str());
    if (!raw)
        return false;
    value = FromUtf8(raw);
    return true;
}

std::wstring GetProfileFolder() {
    std::wstring folder = FromHostPath(host::HomeFolder());
    // "C:\" for a profile that is a drive root: callers append "\Desktop\...".
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

} // namespace platform
