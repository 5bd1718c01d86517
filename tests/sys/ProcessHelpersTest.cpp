#include "sys/ProcessHelpers.h"

#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/sys/ChildProcess.h"

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

// Two running copies of `sleep` under a name no other process has.
class TwoCopies : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> serial{0};
        m_name = "vqs" + std::to_string(getpid()) + "x" + std::to_string(serial++);
        const std::string program = m_dir / m_name;
        fs::copy_file(SleepProgram(), program);
        fs::permissions(program, fs::perms::owner_all);
        for (pid_t& pid : m_pids) {
            pid = testsupport::SpawnProgram(program, {"600"});
            ASSERT_GT(pid, 0);
        }
        // Both must be in the snapshot under the new name before the test acts.
        ASSERT_TRUE(SnapshotHolds(m_pids[0]) && SnapshotHolds(m_pids[1]));
        m_firstFound = FirstFoundOfTwo();
    }

    void TearDown() override {
        for (int i = 0; i < 2; ++i) {
            if (m_pids[i] > 0 && !m_reaped[i]) {
                kill(m_pids[i], SIGKILL);
                waitpid(m_pids[i], nullptr, 0);
            }
        }
    }

    static std::string SleepProgram() {
        for (const char* candidate : {"/usr/bin/sleep", "/bin/sleep"})
            if (fs::exists(candidate))
                return candidate;
        return "sleep";
    }

    // Waits for the program to start (exec replaces the name); no time limit of its own.
    bool SnapshotHolds(pid_t pid) {
        for (int attempt = 0; attempt < 100000; ++attempt) {
            if (PositionInSnapshot(pid) >= 0)
                return true;
            usleep(1000);
        }
        return false;
    }

    long PositionInSnapshot(pid_t pid) const {
        return PositionIn(platform::SnapshotProcesses(), pid);
    }

    long PositionIn(const std::vector<platform::ProcessEntry>& snapshot, pid_t pid) const {
        for (size_t i = 0; i < snapshot.size(); ++i)
            if (snapshot[i].pid == static_cast<uint32_t>(pid) &&
                snapshot[i].exeFile == platform::FromUtf8(m_name))
                return static_cast<long>(i);
        return -1;
    }

    // Both positions from one snapshot: other processes starting and ending between two
    // snapshots would shift the positions and could name the wrong copy.
    int FirstFoundOfTwo() const {
        const auto snapshot = platform::SnapshotProcesses();
        return PositionIn(snapshot, m_pids[0]) < PositionIn(snapshot, m_pids[1]) ? 0 : 1;
    }

    // Blocks until the copy has ended; true when SIGKILL ended it.
    bool WasKilled(int index) {
        int status = 0;
        if (waitpid(m_pids[index], &status, 0) != m_pids[index])
            return false;
        m_reaped[index] = true;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    bool StillRunning(int index) const { return waitpid(m_pids[index], nullptr, WNOHANG) == 0; }

    std::wstring Name() const { return platform::FromUtf8(m_name); }
    // The copies' program file in the layer's form, as GetModuleFileName gives it.
    std::wstring Path() const { return platform::FromHostPath(m_dir / m_name); }

    // Ended (a zombie until this test collects it), without collecting it.
    bool HasEnded(int index) const {
        std::ifstream stat("/proc/" + std::to_string(m_pids[index]) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }

    testsupport::TempDir m_dir;
    std::string m_name;
    pid_t m_pids[2] = {-1, -1};
    bool m_reaped[2] = {false, false};
    int m_firstFound = 0;
};

TEST_F(TwoCopies, EndsOnlyTheFirstOneFoundAndWaitsForIt) {
    EXPECT_TRUE(TerminateProcessByName(Path(), platform::GetCurrentProcessId()));
    EXPECT_TRUE(HasEnded(m_firstFound));
    EXPECT_TRUE(WasKilled(m_firstFound));
    EXPECT_TRUE(StillRunning(1 - m_firstFound));
}

TEST_F(TwoCopies, SparesTheGivenProcess) {
    EXPECT_TRUE(TerminateProcessByName(Path(), static_cast<uint32_t>(m_pids[m_firstFound])));
    EXPECT_TRUE(WasKilled(1 - m_firstFound));
    EXPECT_TRUE(StillRunning(m_firstFound));
}

TEST_F(TwoCopies, ComparesPathsWithoutRegardToCase) {
    std::wstring upper = Path();
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    EXPECT_TRUE(TerminateProcessByName(upper, 0));
    EXPECT_TRUE(WasKilled(m_firstFound));
    EXPECT_TRUE(StillRunning(1 - m_firstFound));
}

TEST_F(TwoCopies, NeedsTheSameProgramFile) {
    const std::wstring path = Path();
    EXPECT_FALSE(TerminateProcessByName(path.substr(0, path.size() - 1), 0));
    EXPECT_FALSE(TerminateProcessByName(path + L".exe", 0));
    EXPECT_FALSE(TerminateProcessByName(L"", 0));
    // The file name alone, and a program of the same name in another folder.
    EXPECT_FALSE(TerminateProcessByName(Name(), 0));
    testsupport::TempDir other;
    fs::copy_file(m_dir / m_name, other / m_name);
    EXPECT_FALSE(TerminateProcessByName(platform::FromHostPath(other / m_name), 0));
    EXPECT_TRUE(StillRunning(0));
    EXPECT_TRUE(StillRunning(1));
}

TEST(TerminateProcessByName, NeverEndsTheCaller) {
    // This test program is the only process running its copy here; sparing itself, it
    // finds nothing.
    testsupport::TempDir dir;
    const std::string copy = dir / "vqself_copy";
    fs::copy_file(testsupport::SelfExecutable(), copy);
    const testsupport::ChildResult child =
        testsupport::RunScenario(copy, "TerminateChild.DISABLED_SpareSelf");
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("found=0"), std::string::npos) << child.out;
}

TEST(TerminateChild, DISABLED_SpareSelf) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    const bool found =
        TerminateProcessByName(platform::GetModuleFileName(), platform::GetCurrentProcessId());
    std::printf("found=%d\n", found ? 1 : 0);
}

} // namespace
