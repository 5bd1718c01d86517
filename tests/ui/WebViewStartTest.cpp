// Linux only: needs an X display (its own CTest entry runs it under xvfb-run; without a
// display it is skipped) and WebKit's library. The launcher's picture window shows before
// the web view and WebKit are set up: the view, and the library itself, come once the
// window that carries the view has shown its first frame. Starting the page starts no GL
// driver in the launcher (WebKit's helpers draw in software and need none of it here).
#include "platform/Messages.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Picture.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Windowing.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace {

// A file whose path holds one of these parts is mapped into this process.
bool MappedInProcess(std::initializer_list<const char*> parts) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* part : parts) {
            if (line.find(part) != std::string::npos)
                return true;
        }
    }
    return false;
}

bool WebKitInProcess() {
    return MappedInProcess({"libwebkit2gtk"});
}

// Mesa's DRI drivers or a GLX or EGL vendor library.
bool GlDriverInProcess() {
    return MappedInProcess({"/dri/", "libGLX_", "libEGL_"});
}

class QuietEvents : public platform::ui::WebViewEvents {
public:
    void OnBeforeNavigate(const platform::ui::Navigation&, bool&) override {}
    void OnNewWindow(const std::wstring&, bool& cancel) override { cancel = true; }
};

// Runs the UI loop until done() holds or the number of 50 ms ticks is used up.
class LoopRunner : public platform::Window {
public:
    bool RunUntil(std::function<bool()> done, int ticks) {
        m_done = std::move(done);
        m_ticks = ticks;
        m_met = false;
        platform::SetTimer(this, 1, 50);
        platform::RunMessageLoop();
        platform::KillTimer(this, 1);
        return m_met;
    }

    intptr_t WindowProc(uint32_t message, uintptr_t, intptr_t) override {
        if (message != platform::WM_TIMER)
            return 0;
        if (m_done()) {
            m_met = true;
            platform::PostQuitMessage(0);
        } else if (--m_ticks <= 0) {
            platform::PostQuitMessage(0);
        }
        return 0;
    }

private:
    std::function<bool()> m_done;
    int m_ticks = 0;
    bool m_met = false;
};

class WebViewStart : public ::testing::Test {
protected:
    void SetUp() override {
        int argc = 0;
        char** argv = nullptr;
        if (!platform::ui::InitWindowing(argc, argv))
            GTEST_SKIP() << "no display (run under xvfb-run)";
    }
};

// The carrier shows a picture, or none at all (a missing "bg.png": nothing to draw).
void RunCarrierCase(bool withPicture, bool checkLibrary) {
    platform::ui::Dialog carrier;
    ASSERT_TRUE(carrier.Create(nullptr));
    carrier.MoveWindow(100, 100, 320, 200);
    platform::ui::Picture picture;
    if (withPicture) {
        ASSERT_TRUE(picture.Load(std::wstring(VARNOQ_SOURCE_DIR L"/res/bg.png")));
    }
    carrier.UpdateLayeredWindow(picture);

    platform::ui::Dialog launcher;
    ASSERT_TRUE(launcher.Create(&carrier));
    launcher.SetKeyColourTransparent();
    QuietEvents events;
    platform::ui::WebView view;
    ASSERT_TRUE(view.Create(launcher, 0, 0, 300, 180, &events));
    view.Navigate(L"about:blank");
    launcher.ShowWindow(true);

    // The loop runs, the owned launcher window is up, the carrier is not shown: no view.
    LoopRunner loop;
    EXPECT_FALSE(loop.RunUntil([&] { return view.HasDocument(); }, 10));
    if (checkLibrary) {
        EXPECT_FALSE(WebKitInProcess());
    }

    carrier.ShowWindow(true);
    EXPECT_TRUE(loop.RunUntil([&] { return view.HasDocument(); }, 600));
    if (checkLibrary) {
        EXPECT_TRUE(WebKitInProcess());
    }
    // The page's load has started WebKit's helpers by now.
    EXPECT_FALSE(GlDriverInProcess());
}

TEST_F(WebViewStart, ViewAndLibraryComeAfterThePicturesFirstFrame) {
    RunCarrierCase(true, true);
}

TEST_F(WebViewStart, ACarrierWithNothingToDrawStillGetsItsView) {
    RunCarrierCase(false, false);
}

} // namespace
