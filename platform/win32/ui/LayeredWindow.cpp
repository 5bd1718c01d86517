// Per-pixel-alpha and colour-keyed windows: the system blends a layered window's
// premultiplied pixels with what lies below, and lets clicks pass where a pixel is
// fully transparent or has the key colour.
#include "platform/win32/ui/NativeTypes.h"

namespace platform::ui {

namespace {

void MakeLayered(HWND hwnd) {
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    if (!(exStyle & WS_EX_LAYERED))
        ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, exStyle | WS_EX_LAYERED);
}

// A 1 x 1 fully transparent picture: nothing to see, nothing to click.
HBITMAP EmptyPicture() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits)
        *static_cast<DWORD*>(bits) = 0;
    return dib;
}

} // namespace

void Dialog::UpdateLayeredWindow(const Picture& picture) {
    Native& n = *m_native;
    if (!n.hwnd)
        return;
    const Picture::Native* source = picture.NativePicture();
    HBITMAP empty = nullptr;
    HBITMAP bitmap = source ? source->bitmap : nullptr;
    SIZE size{source ? source->width : 0, source ? source->height : 0};
    if (!bitmap) {
        bitmap = empty = EmptyPicture();
        size = SIZE{1, 1};
    }
    MakeLayered(n.hwnd);
    n.layered = true;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    POINT position{n.rect.left, n.rect.top};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(n.hwnd, screen, &position, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (empty)
        ::DeleteObject(empty);
    RECT rect{};
    if (::GetWindowRect(n.hwnd, &rect))
        n.rect = ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
}

void Dialog::SetKeyColourTransparent() {
    Native& n = *m_native;
    n.keyTransparent = true;
    if (!n.hwnd || n.layered)
        return;
    MakeLayered(n.hwnd);
    ::SetLayeredWindowAttributes(n.hwnd, kTransparentKey, 0, LWA_COLORKEY);
    ::InvalidateRect(n.hwnd, nullptr, TRUE);
}

} // namespace platform::ui
