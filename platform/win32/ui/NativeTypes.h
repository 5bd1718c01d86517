#pragma once
// The Win32 side of the window classes; only the window layer includes this.
#include "platform/Win32Names.h"

#include "platform/ui/BitmapButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Picture.h"
#include "platform/ui/WebView.h"

#include <algorithm>
#include <memory>

namespace Gdiplus {
class Bitmap;
}

namespace platform::ui {

// The colour a key-transparent dialog paints its background in; pixels of exactly this
// colour are see-through and let clicks pass.
constexpr COLORREF kTransparentKey = RGB(255, 0, 255);

struct Dialog::Native {
    Dialog* dialog = nullptr;
    HWND hwnd = nullptr; // null until created and once destroyed
    ScreenRect rect;     // the window's place as last set or reported
    bool keyTransparent = false;
    bool layered = false; // shown through UpdateLayeredWindow
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
};

struct Picture::Native {
    HBITMAP bitmap = nullptr; // 32 bits per pixel, premultiplied alpha, top-down
    int width = 0;
    int height = 0;
};

// Positions and sizes are 16-bit in window messages; whatever a configuration says is
// kept inside.
inline int ClampPosition(int value) {
    return std::clamp(value, -32768, 32767);
}
inline int ClampSize(int value) {
    return std::clamp(value, 1, 32767);
}

// The dialog a system window belongs to (the window itself or one of its children);
// null for windows of no dialog.
Dialog* DialogOfWindow(HWND hwnd);

// A picture resource compiled into the program (PNG as RCDATA under its id); null when
// absent.
std::unique_ptr<Gdiplus::Bitmap> LoadResourceBitmap(int resourceId);
// A 32-bit premultiplied top-down DIB section with the bitmap's pixels; null on failure.
HBITMAP PremultipliedBitmap(Gdiplus::Bitmap& bitmap, int& width, int& height);

// Key presses and posted system commands reach the dialog's PreTranslateMessage, and the
// hosted page its keys, before they are dispatched.
void InstallDialogMessageFilter();

} // namespace platform::ui
