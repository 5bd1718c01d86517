#include "platform/Process.h"

#include "platform/ErrorCodes.h"
#include "platform/ErrorText.h"
#include "platform/Text.h"
#include "platform/linux/HostFs.h"
#include "platform/linux/OwnEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// What the intermediate child and the new process report back through the pipe.
enum Report : int { kReportPid = 1, kReportChdirFailed = 2, kReportExecFailed = 3 };

void SendReport(int fd, int kind, int value) {
    const int message[2] = {kind, value};
    while (::write(fd, message, sizeof message) < 0 && errno == EINTR) {
    }
}

// Runs in the new process: only async-signal-safe calls from here on.
[[noreturn]] void ExecChild(int reportFd, const char* program, char* const* argv, char* const* envp,
                            const char* workDir) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::setsid();
    // Nothing of the launcher's is inherited: descriptors that some library opened
    // without close-on-exec are closed at the exec as well.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (workDir && ::chdir(workDir) != 0) {
        SendReport(reportFd, kReportChdirFailed, errno);
        ::_exit(127);
    }
    ::execve(program, argv, envp);
    SendReport(reportFd, kReportExecFailed, errno);
    ::_exit(127);
}

// Starts program with args, without a shell, through an intermediate child that ends
// at once, so the new process is nobody's child here and never lingers as a zombie.
// The pipe closes on exec, so reading it to the end tells whether exec succeeded.
bool Spawn(const std::string& program, const std::vector<std::string>& args,
           const std::string& workDir, uint32_t* pid) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The environment as it was before the launcher added settings for its own helpers.
    const std::vector<std::string> environment = host::EnvironmentForOtherPrograms();
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        host::SetErrorFromErrno(errno);
        return false;
    }
    const char* dir = workDir.empty() ? nullptr : workDir.c_str();
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(pipeFds[0]);
        const pid_t second = ::fork();
        if (second == 0)
            ExecChild(pipeFds[1], program.c_str(), argv.data(), envp.data(), dir);
        SendReport(pipeFds[1], kReportPid, second < 0 ? -errno : second);
        ::_exit(0);
    }
    const int forkErrno = errno;
    ::close(pipeFds[1]);
    if (first < 0) {
        ::close(pipeFds[0]);
        host::SetErrorFromErrno(forkErrno);
        return false;
    }
    while (::waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    int started = 0;
    long error = kErrorSuccess;
    int message[2];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], message, sizeof message);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != sizeof message)
            break;
        if (message[0] == kReportPid && message[1] > 0) {
            started = message[1];
        } else if (message[0] == kReportPid) {
            host::SetErrorFromErrno(-message[1]);
            error = GetLastError();
        } else if (message[0] == kReportChdirFailed) {
            error = host::kErrorDirectory;
        } else {
            host::SetErrorFromErrno(message[1], program);
            error = GetLastError();
        }
    }
    ::close(pipeFds[0]);
    if (started == 0 && error == kErrorSuccess)
        error = host::kErrorGenFailure;
    if (error != kErrorSuccess) {
        SetLastError(error);
        return false;
    }
    if (pid)
        *pid = static_cast<uint32_t>(started);
    return true;
}

// The program of a bare name, found along PATH before the fork.
std::string FindInPath(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// Windows programs start with the "MZ" of their DOS header.
bool IsWindowsProgram(const std::string& program) {
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char magic[2] = {};
    ssize_t n;
    while ((n = ::read(fd, magic, sizeof magic)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return n == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

// The program that runs Windows programs here: VARNOQ_WINE when set, else wine along
// PATH; empty when there is none.
std::string WindowsProgramRunner() {
    const char* setting = std::getenv("VARNOQ_WINE");
    const std::string runner = FindInPath(setting && *setting ? setting : "wine");
    return !runner.empty() && ::access(runner.c_str(), X_OK) == 0 ? runner : std::string();
}

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool CreateProcess(const std::wstring& exe, const std::wstring& commandLine,
                   const std::wstring& workDir, uint32_t* pid) {
    std::string program;
    if (!host::MapToHost(exe, program))
        return false;
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, program);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    // A Windows program (the game as published) runs through Wine, with the same
    // argument and folder; a native file starts as it is.
    std::string runner;
    if (IsWindowsProgram(program)) {
        runner = WindowsProgramRunner();
        if (runner.empty()) {
            SetLastError(kErrorProgramNeedsOtherSystem);
            return false;
        }
    } else if (!(st.st_mode & S_IXUSR)) {
        // Files unpacked from a zip or fetched over HTTP carry no mode bits.
        ::chmod(program.c_str(), (st.st_mode | S_IXUSR) & 07777);
    }
    std::string dir;
    if (!workDir.empty()) {
        if (!host::MapToHost(workDir, dir))
            return false;
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(host::kErrorDirectory);
            return false;
        }
    }
    std::vector<std::string> args = {program};
    if (!runner.empty())
        args.insert(args.begin(), runner);
    if (!commandLine.empty())
        args.push_back(ToUtf8(commandLine));
    return Spawn(runner.empty() ? program : runner, args, dir, pid);
}

bool OpenInDefaultBrowser(const std::wstring& url) {
    // Only web addresses: anything else (file:, custom schemes, "-option") would let a
    // page make the desktop open or run local things.
    const std::string address = ToUtf8(url);
    if (!StartsWithIgnoringCase(address, "http://") &&
        !StartsWithIgnoringCase(address, "https://")) {
        SetLastError(host::kErrorInvalidParameter);
        return false;
    }
    const char* setting = std::getenv("VARNOQ_BROWSER");
    const std::string program = FindInPath(setting && *setting ? setting : "xdg-open");
    if (program.empty()) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    return Spawn(program, {program, address}, std::string(), nullptr);
}

} // namespace platform

namespace platform {

bool StartProgramWithArguments(const std::wstring& program, const std::vector<std::string>& args,
                               const std::wstring& workDir) {
    std::string hostProgram;
    std::string hostDir;
    if (!host::MapToHost(program, hostProgram) ||
        (!workDir.empty() && !host::MapToHost(workDir, hostDir)))
        return false;
    std::vector<std::string> argv{hostProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    return Spawn(hostProgram, argv, hostDir, nullptr);
}

} // namespace platform
