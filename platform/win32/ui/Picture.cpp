/*
 * Loads an image file through GDI+ and keeps it as a premultiplied DIB section, a handle that
 * Picture owns and frees on the next Load or on destruction.
 */
#include "platform/win32/ui/NativeTypes.h"

#include "platform/win32/ui/GdiPlus.h"

namespace platform::ui {

Picture::Picture() : m_native(std::make_unique<Native>()) {}

Picture::~Picture() {
    if (m_native->bitmap)
        ::DeleteObject(m_native->bitmap);
}

bool Picture::Load(const std::wstring& path) {
    Native& n = *m_native;
    if (n.bitmap)
        ::DeleteObject(n.bitmap);
    // The old picture is dropped first, so a failed load leaves no bitmap and a size of 0 x 0.
    n = Native{};
    if (path.empty())
        return false;
    Gdiplus::Bitmap bitmap(path.c_str());
    if (bitmap.GetLastStatus() != Gdiplus::Ok)
        return false;
    int width = 0;
    int height = 0;
    HBITMAP pixels = PremultipliedBitmap(bitmap, width, height);
    if (!pixels)
        return false;
    n.bitmap = pixels;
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
