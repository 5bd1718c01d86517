/*
 * Builds shell command lines for casync, runs them and hands back an exit status or the index's
 * bytes. Paths go through ShellWord before they join a command, since the shell would otherwise
 * split or interpret them.
 */
#include "tests/casync/CasyncTool.h"

#include "tests/support/TempDir.h"

#include <cstdlib>

namespace testsupport {

int RunCommand(const std::string& commandLine) {
    const int status = std::system(commandLine.c_str());
    // A status of -1 means that no shell could be started; otherwise the exit code is taken out of
    // the wait status.
    return status == -1 ? -1 : WEXITSTATUS(status);
}

std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string CasyncMake(const std::string& store, const std::string& indexPath,
                       const std::string& file) {
    const std::string command = std::string(VARNOQ_CASYNC) +
                                " make --digest=sha256 --store=" + ShellWord(store) + " " +
                                ShellWord(indexPath) + " " + ShellWord(file) + " >/dev/null";
    if (RunCommand(command) != 0)
        return "";
    return ReadHostFile(indexPath);
}

int CasyncExtract(const std::string& store, const std::string& indexPath, const std::string& out,
                  const std::string& seed) {
    std::string command = std::string(VARNOQ_CASYNC) + " extract --store=" + ShellWord(store);
    if (!seed.empty())
        command += " --seed=" + ShellWord(seed);
    command += " " + ShellWord(indexPath) + " " + ShellWord(out) + " 2>&1";
    return RunCommand(command);
}

} // namespace testsupport
