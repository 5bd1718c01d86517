// The programs' arguments come from the system's wide command line, split by the
// system's rules: letters outside the ANSI code page arrive whole.
#include "platform/ProgramArguments.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ArgsProbe.exe lies beside this test program.
std::wstring ProbePath() {
    const std::wstring self = platform::GetModuleFileName();
    return self.substr(0, self.find_last_of(L'\\') + 1) + L"ArgsProbe.exe";
}

// Runs the probe with the text after its name and returns the arguments it received.
std::vector<std::string> ArgumentsReceived(const std::wstring& tail) {
    testsupport::TempDir dir;
    const std::wstring folder = platform::FromHostPath(dir.Path());
    std::wstring commandLine = L"\"" + ProbePath() + L"\"" + tail;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.c_str(), &startup, &process)) {
        ADD_FAILURE() << "the probe did not start: " << ::GetLastError() << " "
                      << platform::ToUtf8(commandLine);
        return {};
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    EXPECT_EQ(0u, code);
    std::vector<std::string> arguments;
    const std::string record = testsupport::ReadHostFile(dir / "args-run.txt");
    for (size_t at = 0; at < record.size();) {
        const size_t end = record.find('\n', at);
        const std::string line = record.substr(at, end - at);
        EXPECT_EQ(0u, line.rfind("arg=", 0)) << line;
        arguments.push_back(line.substr(4));
        at = end == std::string::npos ? record.size() : end + 1;
    }
    return arguments;
}

TEST(Win32ProgramArguments, ArriveWholeAsUtf8) {
    struct Case {
        std::wstring tail;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {L"", {}},
        {L" plain", {"plain"}},
        // The hall's one argument, with letters of no single code page.
        {L" ID=7,Key=Jos\u00e9\u6570\u636e\u043a\u043b\u044e\u0447,PID=12,",
         {"ID=7,Key=Jos\xc3\xa9\xe6\x95\xb0\xe6\x8d\xae\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87,PID=12,"}},
        {L" --config \"C:\\Jos\u00e9 \u6570\u636e\\config_plok.ini\"",
         {"--config", "C:\\Jos\xc3\xa9 \xe6\x95\xb0\xe6\x8d\xae\\config_plok.ini"}},
        // Outside the basic plane (a surrogate pair in the wide text).
        {L" \U0001F600", {"\xf0\x9f\x98\x80"}},
        // The system's splitting rules: quotes, escaped quotes, backslashes kept.
        {L" \"a \\\"quoted\\\" word\" C:\\trail\\ \"\"", {"a \"quoted\" word", "C:\\trail\\", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tail.begin(), c.tail.end()));
        EXPECT_EQ(c.expected, ArgumentsReceived(c.tail));
    }
}

} // namespace
