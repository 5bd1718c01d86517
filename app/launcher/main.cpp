// The program's entry: the window system first (message boxes need it), then the
// application object, whose construction loads the configuration, then its start-up.
#include "app/launcher/CVarnoqDownloaderApp.h"
#include "platform/Text.h"
#include "platform/ui/Windowing.h"

#include <cstdio>
#include <string>

namespace {

// The text after the program's own path, as the hall wrote it.
std::wstring CommandLineTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    return platform::FromUtf8(tail);
}

} // namespace

int main(int argc, char** argv) {
    const std::wstring tail = CommandLineTail(argc, argv);
    const bool windowing = platform::ui::InitWindowing(argc, argv);
    platform::ui::InstallMessageBoxPresenter();
    CVarnoqDownloaderApp app;
    if (!windowing) {
        std::fprintf(stderr, "varnoq-downloader: no display to show the launcher on\n");
        return 1;
    }
    app.InitInstance(tail);
    return app.ExitInstance();
}
