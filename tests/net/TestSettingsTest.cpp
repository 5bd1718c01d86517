// The settings every transfer test is started with by ctest (tests/CMakeLists.txt,
// tests/windows/CMakeLists.txt) arrive in the test process, under Wine too. Without the
// short retry pause, each cut transfer waits the real one (seconds).
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(TestSettings, ShortRetryPauseArrivesBesideTheMessageBoxMode) {
    // Without the unattended message boxes the program was started by hand, not by ctest.
    if (Setting("VARNOQ_MESSAGEBOX").empty())
        GTEST_SKIP() << "not started by ctest";
    EXPECT_EQ(Setting("VARNOQ_RETRY_PAUSE_MS"), "20");
}

} // namespace
