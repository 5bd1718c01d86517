/*
 * Starts a built program with posix_spawn, its output going to two files in a fresh temporary
 * folder, and reads those files back once the child has ended. RunTool is the blocking form: it
 * builds a RunningTool and waits on it at once. Ended, WaitStopped and Wait share m_pid, m_status
 * and m_ended: the one that reaps the child sets m_ended, and from then on no member signals or
 * waits for that pid, which the system may reuse. The output files go with the object, so a test
 * needs Wait's result before the destructor runs.
 */
#include "ToolRun.h"

#include "tests/support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tooltest {

std::string BinDir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("VARNOQ_BIN_DIR"); dir && *dir)
        return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

namespace {

// Lays env over this process's own environment. The map keeps one entry per name, so {"TMP", "/x"}
// replaces an inherited TMP and {"TMP", ""} drops it.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> merged;
    for (char** item = environ; *item; ++item) {
        std::string text = *item;
        // Split at the first '=' only, since a value may hold more: A=b=c gives A and b=c.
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
    return envStore;
}

// Starts the program with its output in outPath and errPath; the pid, or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, const std::string& outPath,
            const std::string& errPath) {
    const std::string path = BinDir() + "/" + program;
    std::vector<std::string> argStore{path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    // argv and envp point into argStore and envStore, so each store is filled before its pointers
    // are taken and must outlive the spawn call.
    std::vector<char*> argv;
    for (auto& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = MergedEnvironment(env);
    std::vector<char*> envp;
    for (auto& item : envStore)
        envp.push_back(item.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Input is at its end from the start, so a program that reads it cannot hang the test.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself; pid counts only when that is 0.
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

} // namespace

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
    RunningTool tool(program, args, env);
    return tool.Wait();
}

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
    char folder[] = "/tmp/varnoq-tool-XXXXXX";
    // On failure m_pid stays -1 and m_dir empty, which the other members check.
    if (!::mkdtemp(folder))
        return;
    m_dir = folder;
    m_outPath = m_dir + "/out";
    m_errPath = m_dir + "/err";
    m_pid = Spawn(program, args, env, m_outPath, m_errPath);
}

RunningTool::~RunningTool() {
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        // Reaping after the kill leaves no zombie, and the child no longer writes into the folder
        // removed next.
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool RunningTool::WaitStopped() {
    if (m_pid <= 0 || m_ended)
        return false;
    int status = 0;
    // WUNTRACED makes waitpid return for a stop as well; a stopped child is not reaped, so m_ended
    // stays false.
    while (waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status))
        return true;
    m_status = status;
    m_ended = true;
    return false;
}

bool RunningTool::Ended() {
    // With WNOHANG the call gives 0 while the child still runs.
    if (m_pid > 0 && !m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_ended = true;
    return m_ended;
}

void RunningTool::Continue() {
    if (m_pid > 0 && !m_ended)
        ::kill(m_pid, SIGCONT);
}

void RunningTool::Kill() {
    if (m_pid > 0 && !m_ended)
        ::kill(m_pid, SIGKILL);
}

ToolResult RunningTool::Wait() {
    ToolResult result;
    if (m_pid <= 0) {
        result.err = "cannot start the program";
        return result;
    }
    // Ended or WaitStopped may already have collected the status, and it can be collected only
    // once.
    if (!m_ended) {
        while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_ended = true;
    }
    result.exitCode = WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    result.out = testsupport::ReadHostFile(m_outPath);
    result.err = testsupport::ReadHostFile(m_errPath);
    return result;
}

} // namespace tooltest
