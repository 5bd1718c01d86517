// varnoq-update's progress lines name the file each progress message was posted for,
// however late the message is handled.
#include "tools/varnoq-update/CHeadlessWindows.h"

#include "net/CurrentDownload.h"
#include "platform/Paths.h"
#include "sys/WindowMessages.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace tooltest {
namespace {

TEST(ProgressLines, NameTheFileTheProgressWasPostedFor) {
    testsupport::TempDir root;
    const std::string first = root / "first.bin";
    const std::string second = root / "second.bin";
    ProgressDisplay display(false);
    CHeadlessMainWindow mainWindow(display);
    platform::SetMainWindow(&mainWindow);

    testing::internal::CaptureStderr();
    // A fast host: the worker is on the next file before the window handles anything.
    CurrentDownload::SetPath(platform::FromHostPath(first));
    PostToLauncherWindow(WM_UPDATE_PROGRESS, 0, 3);
    PostToLauncherWindow(WM_UPDATE_PROGRESS, 3, 3);
    CurrentDownload::SetPath(platform::FromHostPath(second));
    PostToLauncherWindow(WM_UPDATE_PROGRESS, 0, 5);
    PostToLauncherWindow(WM_UPDATE_PROGRESS, 5, 5);
    PostToLauncherWindow(WM_UPDATE_FINISHED, 1, 0);
    platform::PumpPendingMessages();
    display.Finish();
    const std::string lines = testing::internal::GetCapturedStderr();
    platform::SetMainWindow(nullptr);

    EXPECT_NE(lines.find("fetching " + first + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("received " + first + ": 3 bytes\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("fetching " + second + "\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("received " + second + ": 5 bytes\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("2 file(s), 8 B received"), std::string::npos) << lines;
}

} // namespace
} // namespace tooltest
