#pragma once
// The GTK side of the window classes; only the window layer includes this.
#include "platform/ui/BitmapButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Picture.h"
#include "platform/ui/WebView.h"

#include <algorithm>
#include <cairo.h>
#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <vector>

namespace platform::ui {

struct Dialog::Native {
    Dialog* dialog = nullptr;
    GtkWidget* window = nullptr;  // the top-level window; null once destroyed
    GtkWidget* overlay = nullptr; // picture buttons float over the layout
    GtkWidget* layout = nullptr;  // controls at free positions, cut off at the edges
    ScreenRect rect;              // the window's place as last set or reported
    bool keyTransparent = false;
    cairo_surface_t* picture = nullptr; // the layered picture, when one is applied
    cairo_region_t* pictureShape = nullptr;
    // Visible parts of the controls of a key-transparent window, by control.
    std::map<const void*, GdkRectangle> controlAreas;
    std::vector<Dialog::Native*> ownedPopups;
    bool iconifiedWithOwner = false;
    // The last left-button press, for a window drag started after it.
    bool pressHeld = false;
    int pressRootX = 0;
    int pressRootY = 0;
    guint32 pressTime = 0;
    // Set once the window's first frame has been drawn (or it was mapped with nothing
    // to draw); what waited for it runs then.
    bool firstFrameShown = false;
    std::vector<std::function<void()>> afterFirstFrame;
};

struct Picture::Native {
    cairo_surface_t* surface = nullptr; // ARGB32, premultiplied
    int width = 0;
    int height = 0;
};

// X11 positions and sizes are 16-bit; whatever a configuration says is kept inside.
inline int ClampPosition(int value) {
    return std::clamp(value, -32768, 32767);
}
inline int ClampSize(int value) {
    return std::clamp(value, 1, 32767);
}

// Records where a control covers a key-transparent dialog (or that it no longer does)
// and recomputes the window's shape.
void SetControlArea(Dialog::Native& dialog, const void* control, bool visible, int x, int y,
                    int width, int height);
// Re-applies the shapes of the window, after a change of its picture, its controls or
// the screen's compositing.
void UpdateWindowShape(Dialog::Native& dialog);

// A picture resource compiled into the program ("/varnoq/res/<id>.png"); null when
// absent. The caller owns the reference.
GdkPixbuf* LoadResourcePixbuf(int resourceId);

} // namespace platform::ui
