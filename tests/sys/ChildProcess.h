#pragma once
// Running programs from tests: this test program again for one scenario (a fresh
// process, for per-process state such as the log), or any program in the background.
// Header-only, shared by the test programs of sys/ and app/.
#include "tests/support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport {

struct ChildResult {
    int exitCode = -1; // -1 when it did not exit normally
    std::string out;
    std::string err;
};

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
