#pragma once
// Running programs from tests: this test program again for one scenario (a fresh
// process, for per-process state such as the log), or any program in the background.
// Header-only, shared by the test programs of sys/, app/ and robust/, on Linux and Windows.
#include "tests/support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Win32Names.h"
#include "platform/win32/QuotedArgument.h"

#include <thread>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testsupport {

struct ChildResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

#ifdef _WIN32
// The suffix a program file needs to be started (a copy of a test program included).
constexpr const char* kProgramSuffix = ".exe";

// This program's path in UTF-8 (the long "\\?\" form where Wine has no drive for the
// folder it was started from).
inline std::string SelfExecutable() {
    return platform::ToUtf8(platform::GetModuleFileName());
}

namespace win32child {

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE* Out() { return &m_handle; }
    void Close() {
        if (m_handle && m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// A pipe whose write end the child inherits; the read end stays with this process.
struct OutputPipe {
    Handle read;
    Handle write;
    bool Open() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        return ::CreatePipe(read.Out(), write.Out(), &inherit, 0) &&
               ::SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0);
    }
};

// Everything the pipe carries until the child's end closes it, lines ending in "\n"
// (the C runtime writes text with "\r\n").
inline std::string ReadText(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
}

// Starts program with its arguments quoted as the C runtime splits them, handing it the
// given (inheritable) handles as standard output and error.
inline bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                         HANDLE output, HANDLE error, PROCESS_INFORMATION& info) {
    using platform::QuotedArgument;
    const std::wstring exe = platform::FromUtf8(program);
    std::wstring line = QuotedArgument(exe);
    for (const std::string& arg : args)
        line += L" " + QuotedArgument(platform::FromUtf8(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &startup, &info);
}

} // namespace win32child

// Runs program to its end with the current environment, capturing its output through
// pipes (no file, so nothing depends on TMP, which tests change).
inline ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    ChildResult result;
    win32child::OutputPipe out, err;
    if (!out.Open() || !err.Open())
        return result;
    PROCESS_INFORMATION info{};
    const bool started =
        win32child::StartProgram(program, args, out.write.Get(), err.write.Get(), info);
    // Only the child holds the write ends now: the reads end when it does.
    out.write.Close();
    err.write.Close();
    if (!started) {
        result.err = "cannot start " + program + ": error " + std::to_string(::GetLastError());
        return result;
    }
    win32child::Handle process(info.hProcess);
    win32child::Handle thread(info.hThread);
    std::thread errReader([&] { result.err = win32child::ReadText(err.read.Get()); });
    result.out = win32child::ReadText(out.read.Get());
    errReader.join();
    DWORD code = 0;
    if (::WaitForSingleObject(process.Get(), INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process.Get(), &code))
        result.exitCode = static_cast<int>(code);
    return result;
}

// A program running in the background, its standard output and error appended to one
// file: waited for, or stopped at once the way a power loss stops it (TerminateProcess:
// no code of the program runs any more). A program still running at the end is stopped.
class BackgroundProgram {
public:
    // The exit code a stop gives; programs here end with small codes.
    static constexpr DWORD kStoppedCode = 0xDEAD;

    BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& outputFile) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        win32child::Handle output(
            ::CreateFileW(platform::FromUtf8(outputFile).c_str(), FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output.Get() == INVALID_HANDLE_VALUE)
            return;
        PROCESS_INFORMATION info{};
        if (!win32child::StartProgram(program, args, output.Get(), output.Get(), info))
            return;
        *m_process.Out() = info.hProcess;
        ::CloseHandle(info.hThread);
    }
    ~BackgroundProgram() {
        if (Started() && !Ended()) {
            ::TerminateProcess(m_process.Get(), kStoppedCode);
            Wait();
        }
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool Started() const { return m_process.Get() != nullptr; }

    // Without waiting.
    bool Ended() const {
        return !Started() || ::WaitForSingleObject(m_process.Get(), 0) == WAIT_OBJECT_0;
    }

    // Waits for the end; the exit code, or -1 when there is none.
    int Wait() const {
        DWORD code = 0;
        if (!Started() || ::WaitForSingleObject(m_process.Get(), INFINITE) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(m_process.Get(), &code))
            return -1;
        return static_cast<int>(code);
    }

    // Stops the program and waits for its end: true when this stop ended it (false when
    // it had ended by itself first).
    bool Stop() const {
        if (!Started())
            return false;
        const bool stopped = ::TerminateProcess(m_process.Get(), kStoppedCode) != 0;
        return Wait() == static_cast<int>(kStoppedCode) && stopped;
    }

private:
    win32child::Handle m_process;
};
#else
// The suffix a program file needs to be started.
constexpr const char* kProgramSuffix = "";

inline std::string SelfExecutable() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Starts program with the current environment; outFd/errFd (when >= 0) become its
// standard output and error.
inline pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                          int outFd = -1, int errFd = -1) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline std::string ReadAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// Runs program to its end with the current environment, capturing its output (in
// anonymous files that do not depend on TMP, which tests change).
inline ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    ChildResult result;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out && err) {
        const pid_t pid = SpawnProgram(program, args, fileno(out), fileno(err));
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        result.out = ReadAll(out);
        result.err = ReadAll(err);
    }
    if (out)
        std::fclose(out);
    if (err)
        std::fclose(err);
    return result;
}

#endif

// Set in a child that runs one scenario test.
constexpr const char* kChildScenarioVariable = "VARNOQ_TEST_CHILD";

// Runs the scenario test "Suite.DISABLED_Name" of program (this test program, or a
// copy of it) in a child process.
inline ChildResult RunScenario(const std::string& program, const std::string& test) {
    EnvScope marker(kChildScenarioVariable, "1");
    return RunProgram(program, {"--gtest_also_run_disabled_tests", "--gtest_filter=" + test});
}

inline bool InChildScenario() {
    return std::getenv(kChildScenarioVariable) != nullptr;
}

// The lines "messagebox: <text>" that a child wrote to standard error.
inline std::vector<std::string> MessageBoxLines(const std::string& err) {
    std::vector<std::string> lines;
    size_t pos = 0;
    const std::string prefix = "messagebox: ";
    while (pos < err.size()) {
        size_t end = err.find('\n', pos);
        if (end == std::string::npos)
            end = err.size();
        const std::string line = err.substr(pos, end - pos);
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
        pos = end + 1;
    }
    return lines;
}

} // namespace testsupport
