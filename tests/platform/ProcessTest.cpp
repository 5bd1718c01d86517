/*
 * Exercises listing, starting and ending processes, and handing an address to a browser, with real
 * child processes on Linux. Most tests put a small shell script on the scratch machine's D: drive
 * through its host path, start it through a Windows path, and learn what the child saw from a file
 * it leaves behind. The report scripts write under a temporary name and rename at the end, so
 * AwaitFile cannot pick up a half-written report. A report left from an earlier start has to be
 * removed before the next one, or it would be taken for the new answer.
 */
#include "platform/Process.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorText.h"
#include "platform/linux/OwnEnvironment.h"
#include "tests/platform/MachineScope.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;
using testsupport::HostExists;
using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

namespace {

// Waits for a file that a started process writes (renamed into place when complete).
// The bound only keeps a broken run from hanging; it is not what the test checks.
std::string AwaitFile(const std::string& path) {
    // 6000 turns of 10 ms give the child about a minute. When the time runs out the read still
    // happens, and the caller's comparison then fails.
    for (int i = 0; i < 6000 && !HostExists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadHostFile(path);
}

// Writes its folder, argument count and arguments, one a line, to out.txt there.
const char* kReportScript =
    "#!/bin/sh\n"
    "{ pwd; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > out.tmp\n"
    "mv out.tmp out.txt\n";

// A killed child stays in /proc as a zombie until its parent collects it, so waiting for the entry
// to vanish could take for ever; state Z counts as ended too.
bool IsGoneOrZombie(uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The program name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is searched for. In "42 (sleep) Z 1" it is at index 9 and the state letter at 11.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

} // namespace

TEST(Process, SnapshotStartsWithTheIdleEntryAndFindsThisProcess) {
    const std::vector<ProcessEntry> entries = SnapshotProcesses();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].pid, 0u);
    EXPECT_EQ(entries[0].exeFile, L"[System Process]");
    bool found = false;
    // Id and name have to match in the same entry; a hit is kept through the rest of the list.
    for (const ProcessEntry& entry : entries)
        found = found || (entry.pid == GetCurrentProcessId() && entry.exeFile == L"test_platform");
    EXPECT_TRUE(found);
}

TEST(Process, ModuleFileNameIsTheExecutableInWindowsForm) {
    const std::wstring path = GetModuleFileName();
    // "\test_platform" has 14 characters. A shorter path would make size() - 14 wrap round and
    // substr throw, so the test stops here first.
    ASSERT_GT(path.size(), 14u);
    EXPECT_EQ(path.substr(path.size() - 14), L"\\test_platform");
    EXPECT_EQ(path.find(L'/'), std::wstring::npos);
}

TEST(Process, StartsAProgramWithOneArgumentInItsFolder) {
    MachineScope machine;
    const std::string folder = machine.D() + "/tovr game";
    WriteHostFile(folder + "/stepora.exe", kReportScript);
    // Takes the execute bit away, so the start itself has to grant it; the stat further down
    // checks that it did.
    ASSERT_EQ(chmod((folder + "/stepora.exe").c_str(), 0644), 0);

    uint32_t pid = 0;
    // The doubled backslash and the folder's other letter case must still lead to the same file
    // and folder. The parameters hold a space, quotes, & and $(id), which a shell would split or
    // run; the script has to count one argument and print it unchanged.
    ASSERT_TRUE(CreateProcess(L"D:\\tovr game\\\\stepora.exe", L"ID=1,Key=a b;$(id)&x=\"y\"",
                              L"D:\\Tovr Game\\", &pid));
    EXPECT_NE(pid, 0u);
    EXPECT_EQ(AwaitFile(folder + "/out.txt"), folder + "\n1\nID=1,Key=a b;$(id)&x=\"y\"\n");
    struct stat st {};
    ASSERT_EQ(stat((folder + "/stepora.exe").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Without this, the next AwaitFile would return the first report at once.
    ASSERT_EQ(unlink((folder + "/out.txt").c_str()), 0);
    // Empty parameters mean no argument at all, not one empty argument, so the script reports 0.
    ASSERT_TRUE(CreateProcess(L"D:\\tovr game\\stepora.exe", L"", L"D:\\tovr game"));
    EXPECT_EQ(AwaitFile(folder + "/out.txt"), folder + "\n0\n");
}

TEST(Process, StartedProgramInheritsNoDescriptors) {
    MachineScope machine;
    const int leaked = open((machine.D() + "/.keep").c_str(), O_RDONLY); // no close-on-exec
    // Numbers 0 to 2 are the standard streams, which a child may well have open in its own right;
    // only a higher number tells whether this descriptor was passed on.
    ASSERT_GE(leaked, 3);
    // The descriptor's number is written into the script's text. The shell looks it up under its
    // own process id, $$.
    WriteHostFile(machine.D() + "/probe", "#!/bin/sh\nif [ -e /proc/$$/fd/" +
                                              std::to_string(leaked) +
                                              " ]; then echo open; else echo closed; fi > out.tmp\n"
                                              "mv out.tmp out.txt\n");
    ASSERT_TRUE(CreateProcess(L"D:\\probe", L"", L"D:\\"));
    // Closed only after the start, so that the descriptor was open in this process while the child
    // was made.
    close(leaked);
    EXPECT_EQ(AwaitFile(machine.D() + "/out.txt"), "closed\n");
}

TEST(Process, StartFailuresAreReported) {
    MachineScope machine;
    EXPECT_FALSE(CreateProcess(L"D:\\missing.exe", L"", L"D:\\"));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // A script that could run, so the missing working folder is the only reason left for the next
    // start to fail.
    WriteHostFile(machine.D() + "/game.exe", kReportScript);
    EXPECT_FALSE(CreateProcess(L"D:\\game.exe", L"", L"D:\\no folder"));
    // Here the file and the folder both exist and only the content cannot be run.
    WriteHostFile(machine.D() + "/garbage.exe", std::string("\x7f\x45\x4c\x46garbage", 11));
    EXPECT_FALSE(CreateProcess(L"D:\\garbage.exe", L"", L"D:\\"));
    // The path names a folder, not a program.
    EXPECT_FALSE(CreateProcess(L"D:\\", L"", L"D:\\"));
}

TEST(Process, WindowsProgramsRunThroughWine) {
    MachineScope machine;
    const std::string folder = machine.D() + "/tovr";
    // The length is given because the text holds a zero byte: 4 bytes of header and 18 of text
    // make 22. Without it the string would end after three bytes.
    WriteHostFile(folder + "/stepora.exe", std::string("MZ\x90\x00 a Windows program", 22));
    // The report script plays the runner, so the report shows what the runner was given.
    WriteHostFile(machine.D() + "/wine", kReportScript);
    ASSERT_EQ(chmod((machine.D() + "/wine").c_str(), 0755), 0);
    const struct {
        const char* name;
        std::string wine; // VARNOQ_WINE; empty: unset
        std::string path; // PATH
        // When false, the start must also leave the error that says the program needs another
        // system.
        bool started;
    } cases[] = {
        {"runner named", machine.D() + "/wine", "/usr/bin:/bin", true},
        {"runner along PATH", "", machine.D() + ":/usr/bin:/bin", true},
        {"runner named but missing", machine.D() + "/no-wine", machine.D(), false},
        {"runner named but not a program", folder + "/stepora.exe", machine.D(), false},
        {"no runner anywhere", "", "/nonexistent", false},
    };
    for (const auto& c : cases) {
        // The third argument leaves the variable unset instead of empty. Both scopes live for one
        // turn of the loop, so no case sees another's setting.
        testsupport::EnvScope wine("VARNOQ_WINE", c.wine, c.wine.empty());
        testsupport::EnvScope path("PATH", c.path);
        // Removes the previous case's report. The first turn has none, so the result is not
        // checked.
        unlink((folder + "/out.txt").c_str());
        EXPECT_EQ(CreateProcess(L"D:\\tovr\\stepora.exe", L"TOKEN a", L"D:\\tovr"), c.started)
            << c.name;
        if (c.started) {
            // The runner gets two arguments: the program as a host path, then the parameters as
            // one piece although they hold a space.
            EXPECT_EQ(AwaitFile(folder + "/out.txt"),
                      folder + "\n2\n" + folder + "/stepora.exe\nTOKEN a\n")
                << c.name;
        } else {
            EXPECT_EQ(GetLastError(), kErrorProgramNeedsOtherSystem) << c.name;
            EXPECT_NE(ErrorText(GetLastError()).find(L"Windows program"), std::wstring::npos);
        }
    }
    // The Windows program itself is left as it came.
    struct stat st {};
    ASSERT_EQ(stat((folder + "/stepora.exe").c_str(), &st), 0);
    // Unlike the script in StartsAProgramWithOneArgumentInItsFolder, which gains the execute bit,
    // a program handed to a runner does not need it.
    EXPECT_FALSE(st.st_mode & S_IXUSR);
}

TEST(Process, TerminatesAStartedProcess) {
    MachineScope machine;
    // exec puts sleep in the shell's place under the same process id, so ending that id ends the
    // sleep itself and leaves no orphan behind.
    WriteHostFile(machine.D() + "/sleeper", "#!/bin/sh\ntouch started\nexec sleep 600\n");
    uint32_t pid = 0;
    ASSERT_TRUE(CreateProcess(L"D:\\sleeper", L"", L"D:\\", &pid));
    // Only the file's existence matters: it shows that the script is running before it is ended.
    AwaitFile(machine.D() + "/started");
    EXPECT_TRUE(TerminateProcessById(pid));
    // A process may take a moment to go after it is told to end, so its state is polled.
    for (int i = 0; i < 6000 && !IsGoneOrZombie(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(IsGoneOrZombie(pid));
    EXPECT_FALSE(TerminateProcessById(0)); // never the process group
}

TEST(Process, BrowserGetsTheAddressAsItsOneArgument) {
    MachineScope machine;
    const std::string browser = machine.D() + "/browser";
    // OpenInDefaultBrowser takes no working folder, so the script changes to its own folder to
    // leave the report where the test looks.
    WriteHostFile(browser, "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
                           "{ echo \"$#\"; echo \"$1\"; } > url.tmp\nmv url.tmp url.txt\n");
    ASSERT_EQ(chmod(browser.c_str(), 0755), 0);
    testsupport::EnvScope setting("VARNOQ_BROWSER", browser);
    // The space, the & and $(id) would be split or run if the address went through a shell.
    ASSERT_TRUE(OpenInDefaultBrowser(L"http://127.0.0.1/a b?x=1&y=$(id)"));
    EXPECT_EQ(AwaitFile(machine.D() + "/url.txt"), "1\nhttp://127.0.0.1/a b?x=1&y=$(id)\n");
    // Only web addresses reach the desktop.
    for (const wchar_t* url : {L"file:///etc/passwd", L"--help", L"javascript:alert(1)", L""})
        EXPECT_FALSE(OpenInDefaultBrowser(url)) << url;
}

// Settings the launcher adds for WebKit's helper processes are not handed to the programs
// it starts; what the user had set is, also where the launcher would have set it too.
TEST(Process, StartedProgramGetsTheEnvironmentWithoutTheLaunchersOwnSettings) {
    MachineScope machine;
    testsupport::EnvScope users("VARNOQ_TEST_USERS_SETTING", "mine");
    // An entry shorter than the helpers' setting's name: nothing past its end is read.
    testsupport::EnvScope shortEntry("VQ", "1");
    // SetForOwnHelpers keeps a value that is already there, so one inherited from outside would
    // spoil the test.
    unsetenv("VARNOQ_TEST_HELPERS_SETTING");
    host::SetForOwnHelpers("VARNOQ_TEST_HELPERS_SETTING", "helpers");
    host::SetForOwnHelpers("VARNOQ_TEST_USERS_SETTING", "helpers");
    // Shows that this process does hold the helpers' setting, so its absence in the child comes
    // from the start.
    ASSERT_STREQ(getenv("VARNOQ_TEST_HELPERS_SETTING"), "helpers");
    ASSERT_STREQ(getenv("VARNOQ_TEST_USERS_SETTING"), "mine");
    // ${NAME-unset} prints "unset" only for a variable that does not exist; one that was merely
    // emptied would print nothing and fail the comparison.
    WriteHostFile(machine.D() + "/probe",
                  "#!/bin/sh\n{ echo \"users=${VARNOQ_TEST_USERS_SETTING-unset}\";"
                  " echo \"helpers=${VARNOQ_TEST_HELPERS_SETTING-unset}\"; } > out.tmp\n"
                  "mv out.tmp out.txt\n");
    ASSERT_TRUE(CreateProcess(L"D:\\probe", L"", L"D:\\"));
    EXPECT_EQ(AwaitFile(machine.D() + "/out.txt"), "users=mine\nhelpers=unset\n");
    // No EnvScope holds this variable, so it is removed by hand for the tests that follow.
    unsetenv("VARNOQ_TEST_HELPERS_SETTING");
}
