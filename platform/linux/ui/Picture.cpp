/*
 * Keeps one image as a cairo surface together with its size. Load decodes a file into the surface,
 * Width and Height report the size stored with it, and the destructor releases it.
 */
#include "platform/linux/ui/NativeTypes.h"

#include "platform/Paths.h"

#include <gdk/gdk.h>

namespace platform::ui {

Picture::Picture() : m_native(std::make_unique<Native>()) {}

Picture::~Picture() {
    if (m_native->surface)
        cairo_surface_destroy(m_native->surface);
}

// The old picture is dropped before the path is even checked, so a failed load leaves the object
// empty and not showing the previous image.
bool Picture::Load(const std::wstring& path) {
    Native& n = *m_native;
    if (n.surface)
        cairo_surface_destroy(n.surface);
    n = Native{};
    const std::string hostPath = ToHostPath(path);
    if (hostPath.empty())
        return false;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(hostPath.c_str(), nullptr);
    if (!pixbuf)
        return false;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(pixbuf);
    // Cairo hands back an error surface, not null, and drawing on it does nothing, so this one
    // check after painting covers the creation and drawing steps above. An error surface still has
    // to be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    n.surface = surface;
    n.width = width;
    n.height = height;
    return true;
}

int Picture::Width() const {
    return m_native->width;
}
int Picture::Height() const {
    return m_native->height;
}

} // namespace platform::ui
