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

} // namespace tooltest
