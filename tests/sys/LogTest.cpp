// The log is created once per process, so every case runs this test program again as
// a child process for one scenario, with the environment the parent set.
#include "sys/Log.h"

#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/sys/ChildProcess.h"
#include "tests/sys/Sandbox.h"

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ChildResult;
using testsupport::EnvScope;
using testsupport::MessageBoxLines;
using testsupport::RunScenario;
using testsupport::Sandbox;
using testsupport::SelfExecutable;

namespace {

const char kFailureMessage[] = "无法创建Log文件!";
const std::regex kLogName(R"(tovr_log_\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-\d+)?\.txt)");
const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");

// The log files in folder, by name.
std::vector<std::string> LogFiles(const std::string& folder) {
    std::vector<std::string> names;
#ifdef _WIN32
    // The runtime's folder listing stops at 260 characters; the system's own does not.
    std::vector<platform::FindEntry> entries;
    platform::FindFiles(platform::FromHostPath(folder) + L"\\*", entries);
    for (const platform::FindEntry& entry : entries) {
        const std::string name = platform::ToUtf8(entry.name);
#else
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
#endif
        if (std::regex_match(name, kLogName))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of a log with their time stamps checked and removed.
std::vector<std::string> LogLines(const std::string& file) {
    const std::string content = testsupport::ReadHostFile(file);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t end = content.find('\n', pos);
        EXPECT_NE(end, std::string::npos) << "every line ends with a line feed";
        const std::string line = content.substr(pos, end - pos);
        std::smatch stamp;
        EXPECT_TRUE(std::regex_search(line, stamp, kStamp) && stamp.position(0) == 0) << line;
        lines.push_back(line.substr(std::min<size_t>(line.size(), 20)));
        pos = end == std::string::npos ? content.size() : end + 1;
    }
    return lines;
}

ChildResult RunLogScenario(const std::string& scenario) {
    return RunScenario(SelfExecutable(), "LogChild.DISABLED_" + scenario);
}

TEST(Log, FirstCallCreatesTheFileInTmpAndRecordsOneLinePerCall) {
    Sandbox box;
    const ChildResult child = RunLogScenario("TwoLinesThenClose");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_TRUE(MessageBoxLines(child.err).empty()) << child.err;
    const auto files = LogFiles(box.Tmp());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(LogLines(box.Tmp() + "/" + files[0]),
              (std::vector<std::string>{"first", "二 second\\nforged\\r\\x01 line\ttab"}));
}

TEST(Log, CreationFailsOnceAndIsNeverRetried) {
    Sandbox box;
    const std::string later = box / "later";
    EnvScope tmp("TMP", later); // missing until the child makes it after its first call
    const ChildResult child = RunLogScenario("FailThenFolderAppears");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_EQ(MessageBoxLines(child.err), std::vector<std::string>{kFailureMessage});
    EXPECT_TRUE(fs::is_directory(later));
    EXPECT_TRUE(LogFiles(later).empty());
}

TEST(Log, ConcurrentFirstCallsCreateOneFile) {
    Sandbox box;
    const ChildResult child = RunLogScenario("TwoThreads");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    const auto files = LogFiles(box.Tmp());
    ASSERT_EQ(files.size(), 1u);
    auto lines = LogLines(box.Tmp() + "/" + files[0]);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"thread 0", "thread 1"}));
}

TEST(Log, ConcurrentFirstCallsFailWithOneMessage) {
    Sandbox box;
    EnvScope tmp("TMP", box / "missing");
    const ChildResult child = RunLogScenario("TwoThreads");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_EQ(MessageBoxLines(child.err), std::vector<std::string>{kFailureMessage});
}

std::string LocalStamp(std::time_t when) {
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d-%H-%M-%S", std::localtime(&when));
    return buffer;
}

// The names of a window of seconds around now, taken by other runs: held open by copies
// still running (held) or left by earlier runs (closed, with their text). The child's
// second is among them; a child that ran outside the window repeats the case.
void ExpectTakenNamesPassedOver(bool held) {
    Sandbox box;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::vector<platform::FileStream> holders;
        const std::time_t now = std::time(nullptr);
        std::vector<std::string> taken;
        for (std::time_t t = now - 2; t < now + 300; ++t) {
            const std::string file = box.Tmp() + "/tovr_log_" + LocalStamp(t) + ".txt";
            taken.push_back(file);
            if (held) {
                holders.push_back(platform::OpenExclusiveLog(platform::FromHostPath(file)));
                ASSERT_TRUE(holders.back());
            } else {
                testsupport::WriteHostFile(file, "an earlier run\n");
            }
        }
        const size_t takenCount = LogFiles(box.Tmp()).size();
        const ChildResult child = RunLogScenario("OneLine");
        ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
        EXPECT_TRUE(MessageBoxLines(child.err).empty()) << child.err;
        const auto files = LogFiles(box.Tmp());
        ASSERT_EQ(files.size(), takenCount + 1);
        std::string own;
        for (const auto& name : files)
            if (name.find("-2.txt") != std::string::npos)
                own = name;
        if (own.empty())
            continue; // the child's second lay outside the window
        EXPECT_EQ(LogLines(box.Tmp() + "/" + own), std::vector<std::string>{"one"});
        for (const std::string& file : taken)
            EXPECT_EQ(testsupport::ReadHostFile(file), held ? "" : "an earlier run\n") << file;
        return;
    }
    FAIL() << "the child never ran inside the taken window";
}

TEST(Log, NameHeldByAnotherCopyIsPassedOver) {
    ExpectTakenNamesPassedOver(true);
}

TEST(Log, EarlierRunsLogOfTheSameSecondIsKept) {
    ExpectTakenNamesPassedOver(false);
}

TEST(Log, LongTmpValueIsUsedWhole) {
    Sandbox box;
    const std::string longTmp = Sandbox::Made(
        box / (std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(40, 'c')));
    ASSERT_GE(platform::FromHostPath(longTmp).size(), 256u);
    EnvScope tmp("TMP", longTmp);
    const ChildResult child = RunLogScenario("OneLine");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_TRUE(MessageBoxLines(child.err).empty()) << child.err;
    EXPECT_EQ(LogFiles(longTmp).size(), 1u);
}

#ifdef _WIN32
TEST(Log, WithoutTmpThereIsNoLogAndTheMessage) {
    // Windows has no folder of its own to fall back on: the name would land in the
    // root folder, which counts as a failed creation.
    Sandbox box;
    EnvScope noTmp("TMP", "", true);
    const ChildResult child = RunLogScenario("OneLine");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_EQ(MessageBoxLines(child.err), std::vector<std::string>{kFailureMessage});
    EXPECT_TRUE(LogFiles(box.Tmp()).empty());
}
#else // the stand-in's private temporary folder
TEST(Log, WithoutTmpTheLogGoesToThePrivateTemporaryFolder) {
    Sandbox box;
    EnvScope noTmp("TMP", "", true);
    EnvScope noCache("XDG_CACHE_HOME", "", true);
    const ChildResult child = RunLogScenario("OneLine");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    const std::string privateTmp = box.Home() + "/.cache/varnoq/tmp";
    EXPECT_EQ(LogFiles(privateTmp).size(), 1u);
    EXPECT_EQ(fs::status(privateTmp).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Log, NoTemporaryFolderMeansNoLogRatherThanOneInTheRoot) {
    // A private folder that is a link is refused, so the layer has no folder to give.
    Sandbox box;
    EnvScope noTmp("TMP", "", true);
    EnvScope cache("XDG_CACHE_HOME", Sandbox::Made(box / "cache"));
    Sandbox::Made(box / "cache/varnoq");
    const std::string elsewhere = Sandbox::Made(box / "elsewhere");
    fs::create_directory_symlink(elsewhere, box / "cache/varnoq/tmp");
    std::wstring value;
    ASSERT_FALSE(platform::GetEnvironmentValue(L"TMP", value));
    const ChildResult child = RunLogScenario("OneLine");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_EQ(MessageBoxLines(child.err), std::vector<std::string>{kFailureMessage});
    EXPECT_TRUE(LogFiles(elsewhere).empty());
}

#endif

TEST(Log, NoLogTextNoFile) {
    Sandbox box;
    const ChildResult child = RunLogScenario("Nothing");
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_TRUE(LogFiles(box.Tmp()).empty());
}

TEST(GetTempDirectory, AnswersTmpInWindowsForm) {
    Sandbox box;
    EXPECT_EQ(GetTempDirectory(), platform::FromHostPath(box.Tmp()));
    EnvScope windowsForm("TMP", "C:\\Temp\\");
    EXPECT_EQ(GetTempDirectory(), L"C:\\Temp\\"); // as stored, trailing backslash kept
}

// The scenarios, run only in a child process.

TEST(LogChild, DISABLED_TwoLinesThenClose) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    LogText(L"first");
    LogText(L"二 second\nforged\r\x01 line\ttab");
    CloseLog();
    LogText(L"after close");
}

TEST(LogChild, DISABLED_FailThenFolderAppears) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    LogText(L"a");
    fs::create_directories(std::getenv("TMP"));
    LogText(L"b");
}

TEST(LogChild, DISABLED_TwoThreads) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    // Both threads make their first call together. A mutex and a condition: the C++
    // library of the Windows cross-build can miss the wake-up of std::latch.
    std::mutex lock;
    std::condition_variable bothThere;
    int arrived = 0;
    auto body = [&](int n) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (++arrived == 2)
                bothThere.notify_all();
            bothThere.wait(guard, [&] { return arrived == 2; });
        }
        LogText(L"thread " + std::to_wstring(n));
    };
    std::thread a(body, 0);
    std::thread b(body, 1);
    a.join();
    b.join();
}

TEST(LogChild, DISABLED_OneLine) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    LogText(L"one");
}

TEST(LogChild, DISABLED_Nothing) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    GetTempDirectory();
}

} // namespace
