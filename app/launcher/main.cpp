// The program's entry: the window system first (message boxes need it), then the
// application object, whose construction loads the configuration, then its start-up.
#include "app/LauncherOptions.h"
#include "app/launcher/CVarnoqDownloaderApp.h"
#include "platform/Console.h"
#include "platform/ProgramArguments.h"
#include "platform/Text.h"
#include "platform/ui/Windowing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The text after the program's own path: the hall's one argument exactly (on Windows
// read from the system's wide command line, so every letter arrives).
std::wstring CommandLineTail(int argc, char** argv) {
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::string tail;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            tail += ' ';
        tail += arguments[i];
    }
    return platform::FromUtf8(tail);
}

} // namespace

int main(int argc, char** argv) {
    // Asked from a console: the answer, before any window, message box or configuration.
    const LauncherInfo info = LauncherInfoRequest(platform::ProgramArguments(argc, argv));
    if (info != LauncherInfo::None) {
        platform::AttachParentConsole();
        std::fputs((info == LauncherInfo::Help ? LauncherUsage() : LauncherVersionLine()).c_str(),
                   stdout);
        std::fflush(stdout);
        return 0;
    }
    const std::wstring tail = CommandLineTail(argc, argv);
    const bool windowing = platform::ui::InitWindowing(argc, argv);
    platform::ui::InstallMessageBoxPresenter();
    CVarnoqDownloaderApp app;
    if (!windowing) {
        std::fprintf(stderr, "varnoq-downloader: no display to show the launcher on\n");
        return 1;
    }
    app.InitInstance(tail, platform::ProgramArguments(argc, argv));
    return app.ExitInstance();
}
