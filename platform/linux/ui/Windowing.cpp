#include "platform/ui/Windowing.h"

#include "platform/linux/OwnEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <gtk/gtk.h>
#include <string>
#include <system_error>

namespace platform::ui {

namespace {

bool g_available = false;

// Dialog backgrounds stay see-through where the window paints nothing, and picture
// buttons show their picture only.
const char* const kStyle = R"css(
.varnoq-dialog, .varnoq-dialog overlay, .varnoq-dialog layout {
  background-color: transparent; background-image: none;
}
button.varnoq-picture {
  padding: 0; margin: 0; border: none; border-radius: 0; background: none;
  box-shadow: none; min-width: 0; min-height: 0; outline-style: none;
}
)css";

// The GPU's render node WebKit hands to the page's process: the first of /dev/dri, as
// WebKit itself falls back to. Without one, the name the first render node would have:
// WebKit looks it up among the devices there are and finds none, as when it asks itself.
std::string FirstRenderNode() {
    std::string found;
    long lowest = -1;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("renderD", 0) != 0)
            continue;
        const long number = std::strtol(name.c_str() + 7, nullptr, 10);
        if (lowest < 0 || number < lowest) {
            lowest = number;
            found = entry->path().string();
        }
    }
    return found.empty() ? std::string("/dev/dri/renderD128") : found;
}

} // namespace

bool InitWindowing(int& argc, char**& argv) {
    if (g_available)
        return true;
    // GDK would load and start a GL driver to pick GL-friendly visuals: nothing here draws
    // with GL (the web view draws in software), and on a machine without a GPU driver
    // that is Mesa's software renderer, the slowest part of the start before the window.
    // Only for this initialisation: programs started later keep their own environment.
    // WebKit's helper processes read these from the environment they inherit (set here,
    // while the program has one thread; the game and the browser do not get them):
    // the page's scripts run without JavaScriptCore's JIT compilers (a launcher page has
    // little script; less memory in the page's process), and the page's frames come to
    // the window through shared memory rather than DMA-BUF (it draws in software; the
    // launcher then needs less of the GL stack).
    host::SetForOwnHelpers("JSC_useJIT", "false");
    host::SetForOwnHelpers("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // WebKit's own side reads this one: told which render node to hand on, it no longer
    // starts EGL in the launcher (Mesa with its compiler library, 50 MiB resident) only to
    // ask the GPU's name, right before it starts its helpers. Neither the frames nor the
    // page's drawing use that device: both are in software, through shared memory.
    host::SetForOwnHelpers("WEBKIT_WEB_RENDER_DEVICE_FILE", FirstRenderNode().c_str());
    const bool glChosen = std::getenv("GDK_GL") != nullptr;
    if (!glChosen)
        setenv("GDK_GL", "disable", 1);
    const bool opened = gtk_init_check(&argc, &argv);
    if (!glChosen)
        unsetenv("GDK_GL");
    if (!opened)
        return false;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_available = true;
    return true;
}

bool WindowingAvailable() {
    return g_available;
}

} // namespace platform::ui
