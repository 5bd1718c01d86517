#pragma once
// The headless updater build/bin/varnoq-update (varnoq-update.exe on Windows) as a
// child process: started with a configuration, stopped at once at a chosen point of its
// run (SIGKILL; TerminateProcess on Windows), or waited for.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace testsupport {
class BackgroundProgram;
}

namespace robust {

class UpdaterProcess {
public:
    // Starts varnoq-update --config configHost with this process's environment; its
    // standard output and error go to outputHost.
    UpdaterProcess(const std::string& configHost, const std::string& outputHost);
    ~UpdaterProcess(); // kills a child that is still running
    UpdaterProcess(const UpdaterProcess&) = delete;
    UpdaterProcess& operator=(const UpdaterProcess&) = delete;

    bool Started() const;

    // Polls until ready() holds (then kills the child: true) or the child ends first
    // (false). limit only keeps a broken run from holding the tests for good.
    bool KillWhen(const std::function<bool()>& ready,
                  std::chrono::seconds limit = std::chrono::seconds(120));
    // Waits for the end; the exit status, or -signal when a signal ended it (on Windows
    // the exit code, BackgroundProgram::kStoppedCode after a stop).
    int Wait();
    bool Ended(); // without waiting

    const std::string& Output() const { return m_outputHost; }

private:
#ifdef _WIN32
    std::unique_ptr<testsupport::BackgroundProgram> m_program;
#else
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
#endif
    std::string m_outputHost;
};

// Path of varnoq-update: $VARNOQ_BIN_DIR, else beside the running test program.
std::string UpdaterPath();

// The text of every tovr_log_*.txt in the folder (only the child's when the folder was
// cleared before the start), and the clearing.
std::string ReadLogs(const std::string& tmpHost);
void RemoveLogs(const std::string& tmpHost);

} // namespace robust
