#pragma once
// Runs the built operator programs (build/bin) as child processes, the way an operator
// or a script would, and collects their exit code and output.
#include <map>
#include <string>
#include <vector>

namespace tooltest {

struct ToolResult {
    int exitCode = -1; // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Folder of the built programs: VARNOQ_BIN_DIR, else this test program's folder.
std::string BinDir();

// Runs BinDir()/program with args; env holds variables to set (an empty value unsets).
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {});

// The same program running beside the test: waited for, or seen stopped (SIGSTOP) and
// then continued or killed (SIGKILL). A child still running at the end is killed.
class RunningTool {
public:
    RunningTool(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {});
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    bool Started() const { return m_pid > 0; }
    int Pid() const { return m_pid; }
    bool Ended(); // without waiting
    // True once the child stopped itself; false when it ended first.
    bool WaitStopped();
    void Continue();
    void Kill();
    // Waits for the end; exitCode -1 when a signal ended it.
    ToolResult Wait();

private:
    int m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    std::string m_dir, m_outPath, m_errPath;
};

} // namespace tooltest
