/*
 * Gives a dialog its large and small icons, both scaled from one picture resource. Without a
 * window or a loadable picture the present icons stay.
 */
#include "platform/win32/ui/NativeTypes.h"

#include "platform/win32/ui/GdiPlus.h"

namespace platform::ui {

namespace {

// The picture scaled to the system's icon size of that kind.
HICON IconOfSize(Gdiplus::Bitmap& picture, int side) {
    Gdiplus::Bitmap scaled(side, side, PixelFormat32bppARGB);
    {
        // The Graphics ends with this block, so the drawing is finished before the icon is made.
        Gdiplus::Graphics graphics(&scaled);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.DrawImage(&picture, 0, 0, side, side);
    }
    HICON icon = nullptr;
    scaled.GetHICON(&icon);
    return icon;
}

} // namespace

void Dialog::SetIconResource(int resourceId) {
    Native& n = *m_native;
    if (!n.hwnd)
        return;
    std::unique_ptr<Gdiplus::Bitmap> picture = LoadResourceBitmap(resourceId);
    if (!picture)
        return;
    HICON big = IconOfSize(*picture, ::GetSystemMetrics(SM_CXICON));
    HICON smallIcon = IconOfSize(*picture, ::GetSystemMetrics(SM_CXSMICON));
    ::SendMessageW(n.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageW(n.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    // The window no longer shows the earlier ones.
    if (n.bigIcon)
        ::DestroyIcon(n.bigIcon);
    if (n.smallIcon)
        ::DestroyIcon(n.smallIcon);
    // WM_SETICON leaves ownership with the sender, so the handles are kept until the next call
    // replaces them.
    n.bigIcon = big;
    n.smallIcon = smallIcon;
}

} // namespace platform::ui
