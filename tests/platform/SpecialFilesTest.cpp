// A FIFO, socket or device where a file is expected is never opened: its open or its
// reads could wait for ever. Each open runs in a child process that a watchdog ends, so
// a regression fails instead of hanging the suite.
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "tests/platform/MachineScope.h"
#include "tests/platform/SocketFile.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using platformtest::MachineScope;

namespace {

// Runs open in a child: its exit code 0 means "refused", 1 "opened", 2 "hung".
int OutcomeInChild(const std::function<bool()>& open) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        ::_exit(open() ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(SpecialFiles, AreNeverOpenedForReadingOrWriting) {
    MachineScope machine;
    const std::string folder = machine.D() + "/tovr";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(0, ::mkfifo((folder + "/fifo.dat").c_str(), 0644));
    ASSERT_TRUE(testsupport::MakeSocketFile(folder + "/socket.dat"));
    ASSERT_EQ(0, ::symlink("/dev/zero", (folder + "/device.dat").c_str()));

    struct Case {
        const char* name;
        int writeOutcome; // a link at the name is replaced by a new regular file
    };
    for (const Case& c : {Case{"fifo.dat", 0}, Case{"socket.dat", 0}, Case{"device.dat", 1}}) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        const std::wstring path = L"D:\\tovr\\" + std::wstring(name, name + std::strlen(name));
        EXPECT_EQ(0, OutcomeInChild([&] { return static_cast<bool>(ReadOnlyFile::Open(path)); }));
        EXPECT_EQ(0, OutcomeInChild([&] { return OpenFile(path, "rb") != nullptr; }));
        EXPECT_EQ(c.writeOutcome, OutcomeInChild([&] { return OpenFile(path, "wb") != nullptr; }));
        // What stands there can still be removed, to put a regular file in its place.
        EXPECT_TRUE(DeleteFile(path));
    }
}
