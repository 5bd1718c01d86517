/*
 * Runs a program from the build's folder as a child process, waits for it to end and returns its
 * exit code and both output streams. The child writes into files in a temporary folder instead of
 * pipes, so however much it prints, it can't stall on a full pipe while the parent waits. The
 * files are read after the child has been reaped and before the folder object goes out of scope.
 */
#include "ToolRun.h"

#include "tests/support/TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tooltest {

std::string BinDir() {
    if (const char* dir = std::getenv("VARNOQ_BIN_DIR"); dir && *dir)
        return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
    testsupport::TempDir outputDir;
    const std::string outPath = outputDir / "out", errPath = outputDir / "err";
    const std::string path = BinDir() + "/" + program;

    // argv holds pointers into these strings, so the list must be complete before the first
    // pointer is taken: a later insertion could move them.
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A map keeps one entry per name, so a variable given in env replaces the inherited one
    // instead of appearing twice.
    std::map<std::string, std::string> merged;
    for (char** item = environ; *item; ++item) {
        std::string text = *item;
        auto eq = text.find('=');
        if (eq != std::string::npos)
            merged[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value.empty())
            merged.erase(name);
        else
            merged[name] = value;
    }
    std::vector<std::string> envStore;
    for (const auto& [name, value] : merged)
        envStore.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& item : envStore)
        envp.push_back(item.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    ToolResult result;
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.err = "cannot start " + path;
        return result;
    }
    int status = 0;
    // A signal can interrupt the wait with EINTR while the child still runs, so only that error
    // repeats it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testsupport::ReadHostFile(outPath);
    result.err = testsupport::ReadHostFile(errPath);
    return result;
}

} // namespace tooltest
