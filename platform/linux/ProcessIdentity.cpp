/*
 * Looks at a process through its /proc folder, ends it and waits until it is gone, and provides a
 * lock between processes of one user. The wait polls the process state, since waitpid works only
 * for own children. The lock is an flock on a file in the temporary folder: the constructor opens
 * the file and tries once, Wait keeps trying, and closing the descriptor releases it.
 */
#include "platform/Process.h"

#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/Text.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::string ProcFolder(uint32_t pid) {
    return "/proc/" + std::to_string(pid);
}

// Gone, or a zombie whose parent has not collected it yet: it runs no more.
bool HasEnded(uint32_t pid) {
    std::ifstream stat(ProcFolder(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The name in parentheses may itself contain ')' or spaces, so the last ')' counts. In "42 (a)
    // b) Z" it is at index 8, and the state letter two further on, at 10.
    const size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

} // namespace

std::wstring ProcessExecutablePath(uint32_t pid) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink((ProcFolder(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return L"";
    std::string path(buffer, static_cast<size_t>(n));
    // The kernel marks a replaced program file so; it was the file of that name.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() &&
        path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return FromHostPath(path);
}

bool ProcessOfCurrentUser(uint32_t pid) {
    struct stat st {};
    return ::stat(ProcFolder(pid).c_str(), &st) == 0 && st.st_uid == ::getuid();
}

bool TerminateProcessAndWait(uint32_t pid, uint32_t waitMs) {
    if (!TerminateProcessById(pid))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Checked before the deadline, so a waitMs of 0 still gets one look. After a timeout the
        // result is false although the signal was sent.
        if (HasEnded(pid))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

UserLock::UserLock(const std::wstring& name) {
    // The user's temporary folder (TMP, else the private per-user one) holds the file.
    std::wstring folder;
    if (!GetEnvironmentValue(L"TMP", folder) || folder.empty())
        return;
    const std::string path = ToHostPath(folder + L"\\" + name + L".lock");
    // An flock belongs to the open file, so a descriptor inherited by a started program would keep
    // the lock after this process ends; O_CLOEXEC prevents that. O_NOFOLLOW makes the open fail if
    // the name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    m_handle = fd;
    TryOnce();
}

UserLock::~UserLock() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle)); // and the lock with it
}

bool UserLock::TryOnce() {
    // LOCK_NB returns at once when another holder has the file, even another UserLock in this
    // process, as each opens the file itself.
    if (!m_held && m_handle >= 0)
        m_held = ::flock(static_cast<int>(m_handle), LOCK_EX | LOCK_NB) == 0;
    return m_held;
}

bool UserLock::Wait(uint32_t waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!TryOnce()) {
        // Without an open file no try can succeed, so it gives up at once instead of polling until
        // the deadline.
        if (m_handle < 0 || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace platform
