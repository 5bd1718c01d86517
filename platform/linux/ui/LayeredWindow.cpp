// Per-pixel-alpha and colour-keyed windows: with a compositor the window's RGBA
// pixels are blended by the desktop; without one the see-through parts are cut away
// with a shape. Clicks always pass through the see-through parts, as on a layered
// window.
#include "platform/linux/ui/NativeTypes.h"

#include <gdk/gdk.h>

namespace platform::ui {

namespace {

cairo_region_t* ControlsRegion(const Dialog::Native& native) {
    cairo_region_t* region = cairo_region_create();
    for (const auto& [control, area] : native.controlAreas) {
        (void)control;
        cairo_rectangle_int_t rect{area.x, area.y, area.width, area.height};
        cairo_region_union_rectangle(region, &rect);
    }
    return region;
}

bool IsComposited(GtkWidget* window) {
    return gdk_screen_is_composited(gtk_widget_get_screen(window)) &&
           gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)) != nullptr;
}

} // namespace

void UpdateWindowShape(Dialog::Native& native) {
    if (!native.window || (!native.picture && !native.keyTransparent))
        return;
    cairo_region_t* region =
        native.picture ? cairo_region_copy(native.pictureShape) : ControlsRegion(native);
    gtk_widget_input_shape_combine_region(native.window, region);
    gtk_widget_shape_combine_region(native.window, IsComposited(native.window) ? nullptr : region);
    cairo_region_destroy(region);
    gtk_widget_queue_draw(native.window);
}

void SetControlArea(Dialog::Native& native, const void* control, bool visible, int x, int y,
                    int width, int height) {
    if (visible && width > 0 && height > 0)
        native.controlAreas[control] = GdkRectangle{x, y, width, height};
    else
        native.controlAreas.erase(control);
    UpdateWindowShape(native);
}

void Dialog::UpdateLayeredWindow(const Picture& picture) {
    Native& n = *m_native;
    if (!n.window)
        return;
    if (n.picture)
        cairo_surface_destroy(n.picture);
    if (n.pictureShape)
        cairo_region_destroy(n.pictureShape);
    const Picture::Native* source = picture.NativePicture();
    if (source && source->surface) {
        n.picture = cairo_surface_reference(source->surface);
        // Pixels more than half opaque make the shape.
        n.pictureShape = gdk_cairo_region_create_from_surface(n.picture);
    } else {
        // Nothing to show: an empty surface and no visible area.
        n.picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        n.pictureShape = cairo_region_create();
    }
    UpdateWindowShape(n);
}

void Dialog::SetKeyColourTransparent() {
    Native& n = *m_native;
    n.keyTransparent = true;
    UpdateWindowShape(n);
}

} // namespace platform::ui
