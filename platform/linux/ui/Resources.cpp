/*
 * Turns a positive number into an embedded image, 7 being read from /varnoq/res/7.png; other
 * numbers give null.
 */
#include "platform/linux/ui/NativeTypes.h"

#include <string>

namespace platform::ui {

GdkPixbuf* LoadResourcePixbuf(int resourceId) {
    if (resourceId <= 0)
        return nullptr;
    const std::string path = "/varnoq/res/" + std::to_string(resourceId) + ".png";
    return gdk_pixbuf_new_from_resource(path.c_str(), nullptr);
}

} // namespace platform::ui
