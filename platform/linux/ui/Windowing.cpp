#include "platform/ui/Windowing.h"

#include <gtk/gtk.h>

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

} // namespace

bool InitWindowing(int& argc, char**& argv) {
    if (g_available)
        return true;
    if (!gtk_init_check(&argc, &argv))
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
