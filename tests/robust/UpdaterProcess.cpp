/*
 * Runs the updater as a real child process that can be killed at a chosen moment, and reads or
 * clears the logs that tell when. KillWhen polls a condition and the child's state in turn. On
 * Linux, Ended and Wait share m_status and m_reaped, so the exit status is collected once and can
 * be asked for repeatedly.
 */
#include "tests/robust/UpdaterProcess.h"

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "tests/sys/ChildProcess.h"
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace fs = std::filesystem;

namespace robust {

namespace {

bool IsLogName(const std::string& name) {
    return name.starts_with("tovr_log_") && name.ends_with(".txt");
}

} // namespace

std::string UpdaterPath() {
#ifdef _WIN32
    const std::string name = "varnoq-update.exe";
#else
    const std::string name = "varnoq-update";
#endif
    // A set, non-empty VARNOQ_BIN_DIR wins; otherwise the updater is expected next to the test
    // program.
    if (const char* dir = std::getenv("VARNOQ_BIN_DIR"); dir && *dir)
        return std::string(dir) + "/" + name;
#ifdef _WIN32
    return (fs::path(testsupport::SelfExecutable()).parent_path() / name).string();
#else
    std::error_code ec;
    return (fs::read_symlink("/proc/self/exe", ec).parent_path() / name).string();
#endif
}

// Joins the logs in whatever order the folder lists them, so callers can search the text but not
// rely on the sequence between files. A folder that can't be read gives "".
std::string ReadLogs(const std::string& tmpHost) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmpHost, ec))
        if (IsLogName(entry.path().filename().string()))
            text += testsupport::ReadHostFile(entry.path().string());
    return text;
}

void RemoveLogs(const std::string& tmpHost) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmpHost, ec))
        if (IsLogName(entry.path().filename().string()))
            fs::remove(entry.path(), ec);
}

#ifdef _WIN32
UpdaterProcess::UpdaterProcess(const std::string& configHost, const std::string& outputHost)
    : m_program(std::make_unique<testsupport::BackgroundProgram>(
          UpdaterPath(), std::vector<std::string>{"--config", configHost}, outputHost)),
      m_outputHost(outputHost) {}

UpdaterProcess::~UpdaterProcess() = default; // the program stops a child still running

bool UpdaterProcess::Started() const {
    return m_program->Started();
}

bool UpdaterProcess::Ended() {
    return m_program->Ended();
}

int UpdaterProcess::Wait() {
    // -1000 means that no child was started; it can't be mistaken for a small exit code.
    return m_program->Started() ? m_program->Wait() : -1000;
}

// Returns true only if the child was stopped while still running. An early end and a passed limit
// both give false, so the caller must still wait for the child.
bool UpdaterProcess::KillWhen(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready())
            return !Ended() && m_program->Stop();
        if (Ended())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}
#else
UpdaterProcess::UpdaterProcess(const std::string& configHost, const std::string& outputHost)
    : m_outputHost(outputHost) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputHost.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Must follow the opening of stdout, as the actions run in order; error output then goes to
    // the same file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string program = UpdaterPath();
    std::vector<std::string> args = {program, "--config", configHost};
    std::vector<char*> argv;
    // argv only points into args, so args must not change or go away before the spawn. The list
    // has to end with a null pointer.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // posix_spawn reports failure through a nonzero return value. A pid of -1 then makes Started
    // false and Ended true.
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

bool UpdaterProcess::Started() const {
    return m_pid > 0;
}

UpdaterProcess::~UpdaterProcess() {
    // Stops a child that a failed assertion left running, and waits for it so that no zombie
    // remains.
    if (m_pid > 0 && !Ended()) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

bool UpdaterProcess::Ended() {
    // Once the child is reaped its pid may belong to another process, so waitpid must not be
    // called for it again.
    if (m_reaped)
        return true;
    if (m_pid <= 0)
        return true;
    if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_reaped = true;
    return m_reaped;
}

int UpdaterProcess::Wait() {
    if (m_pid <= 0)
        return -1000;
    if (!m_reaped) {
        // A signal to the test process can interrupt the wait; that is no end of the child, so it
        // tries again.
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
    }
    // A normal exit gives its code from 0 to 255, a signal gives its negative number. A child
    // ended by SIGKILL therefore returns -9.
    if (WIFEXITED(m_status))
        return WEXITSTATUS(m_status);
    if (WIFSIGNALED(m_status))
        return -WTERMSIG(m_status);
    return -1000;
}

bool UpdaterProcess::KillWhen(const std::function<bool()>& ready, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) {
            if (Ended())
                return false;
            ::kill(m_pid, SIGKILL);
            // The child can end by itself between the check and the kill. Wait then returns its
            // exit code instead of -9, and the kill counts as missed.
            return Wait() == -SIGKILL;
        }
        if (Ended())
            return false;
        // Half a millisecond keeps the delay between a logged step and the kill short without
        // using a full core.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}
#endif

} // namespace robust
