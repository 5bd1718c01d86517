#include "platform/SelfReplace.h"

#include "platform/linux/HostFs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

long long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Ends and reaps child, returning its exit code (or 255 for a signal).
uint32_t Reap(pid_t child, bool end) {
    if (end)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 255u;
}

} // namespace

const wchar_t* LauncherPlatformName() {
    return L"linux";
}

bool SetRunningProgramAside(const std::wstring& program, const std::wstring& aside) {
    std::string from;
    std::string to;
    if (!host::MapToHost(program, from) || !host::MapToHost(aside, to))
        return false;
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    return true;
}

bool MakeProgramRunnable(const std::wstring& path) {
    std::string hostPath;
    if (!host::MapToHost(path, hostPath))
        return false;
    if (::chmod(hostPath.c_str(), 0755) != 0) {
        host::SetErrorFromErrno(errno, hostPath);
        return false;
    }
    return true;
}

ProgramRun RunProgramForOutput(const std::wstring& program, const std::vector<std::string>& args,
                               uint32_t waitMs, std::string& output, uint32_t& exitCode) {
    output.clear();
    std::string hostProgram;
    if (!host::MapToHost(program, hostProgram))
        return ProgramRun::DidNotStart;
    std::vector<std::string> argvText{hostProgram};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return ProgramRun::DidNotStart;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, hostProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        host::SetErrorFromErrno(spawned, hostProgram);
        return ProgramRun::DidNotStart;
    }
    // glibc's posix_spawn reports a failed exec as its result, so the child runs the
    // program from here on.
    const long long deadline = NowMs() + waitMs;
    bool open = true;
    while (open) {
        const long long left = deadline - NowMs();
        if (left <= 0)
            break;
        pollfd fd{fds[0], POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            open = false;
            break;
        }
        if (output.size() < 4096)
            output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // The output closed: the program ends now or soon; it is given what is left.
    while (NowMs() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 255u;
            return ProgramRun::Ended;
        }
        ::usleep(10000);
    }
    Reap(child, true);
    return ProgramRun::TimedOut;
}

} // namespace platform
