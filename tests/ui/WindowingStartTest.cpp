// Linux only: needs an X display (its own CTest entry runs it under xvfb-run; without a
// display it is skipped). Starting the window system loads no GL driver (nothing of the
// launcher draws with GL, and on a machine without a GPU driver that is a software
// renderer taking longer to start than everything else before the window), leaves
// GDK_GL as it was, and sets the settings WebKit reads from its environment (that the
// game does not get them is ProcessTest's).
#include "platform/ui/Windowing.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

// A GL driver of the system (Mesa's DRI drivers, a GLX or EGL vendor library) mapped into
// this process.
bool GlDriverInProcess() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/dri/") != std::string::npos || line.find("libGLX_") != std::string::npos ||
            line.find("libEGL_") != std::string::npos)
            return true;
    }
    return false;
}

bool DisplayAvailable() {
    const char* display = std::getenv("DISPLAY");
    return display && display[0];
}

// Runs in a process of its own (the window system starts once per process): exit code
// 0 when every expectation held, else the number of the one that failed.
[[noreturn]] void StartWindowing(const char* presetGdkGl) {
    unsetenv("JSC_useJIT");
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    if (presetGdkGl)
        setenv("GDK_GL", presetGdkGl, 1);
    else
        unsetenv("GDK_GL");
    int argc = 0;
    char** argv = nullptr;
    if (!platform::ui::InitWindowing(argc, argv))
        std::_Exit(1);
    const char* after = std::getenv("GDK_GL");
    if (presetGdkGl ? (!after || std::string(after) != presetGdkGl) : after != nullptr)
        std::_Exit(2);
    if (!presetGdkGl && GlDriverInProcess())
        std::_Exit(3);
    // Settings for WebKit's helper processes, which read them from their environment.
    const char* jit = std::getenv("JSC_useJIT");
    const char* dmabuf = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    if (!jit || std::string(jit) != "false" || !dmabuf || std::string(dmabuf) != "1")
        std::_Exit(4);
    // Read by WebKit's own side: the render node it would otherwise start EGL to find.
    const char* node = std::getenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    if (!node || std::string(node).rfind("/dev/dri/renderD", 0) != 0)
        std::_Exit(5);
    std::_Exit(0);
}

class WindowingStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DisplayAvailable())
            GTEST_SKIP() << "no display (run under xvfb-run)";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(WindowingStart, LoadsNoGlDriverAndLeavesTheEnvironmentAsItWas) {
    EXPECT_EXIT(StartWindowing(nullptr), ::testing::ExitedWithCode(0), "");
}

// A setting the user made for the toolkit's GL is theirs: kept, and handed on.
TEST_F(WindowingStart, KeepsTheUsersOwnGlSetting) {
    for (const char* preset : {"disable", "software-draw", ""}) {
        SCOPED_TRACE(preset);
        EXPECT_EXIT(StartWindowing(preset), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
