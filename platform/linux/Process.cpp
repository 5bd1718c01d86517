/*
 * Lists the running processes from /proc, ends one by pid with SIGKILL, and serves the calling
 * process itself: its pid, its program path, stopping and exiting. A snapshot first collects the
 * numeric folder names, then sorts them and looks up a name for each, so a process that ends in
 * between yields no name and is left out. When a kill is refused, the reason is left as the last
 * error for the caller to read.
 */
#include "platform/Process.h"

#include "platform/ErrorCodes.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/linux/HostFs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace platform {

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadLink(const std::string& path) {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so its count gives the length; a longer target is cut
    // at PATH_MAX - 1 bytes without an error.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

// The executable's file name: from the exe link where it can be read (the kernel marks
// a replaced file " (deleted)"), else from argv[0], else the kernel's short name.
std::string ExecutableName(const std::string& procDir) {
    std::string exe = ReadLink(procDir + "/exe");
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() &&
        exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
        exe.resize(exe.size() - deleted.size());
    if (!exe.empty())
        return BaseName(exe);
    // Arguments are separated by zero bytes here, so reading up to '\0' gives argv[0] alone. A
    // kernel thread has an empty cmdline and falls through to comm.
    std::ifstream cmdline(procDir + "/cmdline", std::ios::binary);
    std::string argv0;
    if (std::getline(cmdline, argv0, '\0') && !argv0.empty())
        return BaseName(argv0);
    std::ifstream comm(procDir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

std::vector<ProcessEntry> SnapshotProcesses() {
    std::vector<ProcessEntry> entries;
    entries.push_back({0, L"[System Process]"});
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    std::vector<uint32_t> pids;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // At most nine digits: 999999999 still fits uint32_t, so neither stoul nor the cast can
        // overflow.
        if (name.empty() || name.size() > 9 ||
            name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pids.push_back(static_cast<uint32_t>(std::stoul(name)));
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());
    for (uint32_t pid : pids) {
        const std::string name = ExecutableName("/proc/" + std::to_string(pid));
        if (!name.empty())
            entries.push_back({pid, FromUtf8(name)});
    }
    return entries;
}

bool TerminateProcessById(uint32_t pid) {
    // 0 and values beyond pid_t would address process groups, never one process.
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX)) {
        SetLastError(host::kErrorInvalidParameter);
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        // A pid that no process has is reported as an invalid argument, not as a missing process.
        host::SetErrorFromErrno(errno == ESRCH ? EINVAL : errno);
        return false;
    }
    return true;
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

std::wstring GetModuleFileName() {
    return FromHostPath(ReadLink("/proc/self/exe"));
}

void StopOwnProcess() {
    ::raise(SIGSTOP);
}

[[noreturn]] void ExitProcessNow(int code) {
    // _exit runs no exit handlers or static destructors and flushes no stdio buffers, so pending
    // output is written first.
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace platform
