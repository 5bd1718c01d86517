/*
 * Shows a push button as one of up to four pictures, chosen by its state. Create makes an
 * owner-drawn system button inside a dialog and puts ButtonProc in front of the system's
 * procedure; a window property leads from the window back to its Native. Drawing requests reach
 * DrawButton through the dialog, which passes WM_DRAWITEM on. The window may be destroyed by its
 * parent or by this object, and Native's hwnd is null once it is gone.
 */
#include "platform/win32/ui/NativeTypes.h"

#include "platform/win32/ui/GdiPlus.h"

namespace platform::ui {

namespace {

// The values index Native::pictures and match the order of the ids in LoadBitmaps.
enum PictureIndex { kNormal, kPressed, kFocused, kDisabled };

constexpr wchar_t kPropertyName[] = L"CVarnoqBitmapButton";

} // namespace

struct BitmapButton::Native {
    HWND hwnd = nullptr;
    WNDPROC buttonProc = nullptr; // the system button's own procedure
    std::unique_ptr<Gdiplus::Bitmap> pictures[4];
};

namespace {

void DrawButton(BitmapButton::Native& n, const DRAWITEMSTRUCT& item) {
    Gdiplus::Bitmap* picture = n.pictures[kNormal].get();
    // Disabled wins over pressed, and pressed over focused. A state without its own picture falls
    // through to the next test: a pressed, focused button with no pressed picture shows the
    // focused one, or the normal one if that is missing too.
    if ((item.itemState & ODS_DISABLED) && n.pictures[kDisabled])
        picture = n.pictures[kDisabled].get();
    else if ((item.itemState & ODS_SELECTED) && n.pictures[kPressed])
        picture = n.pictures[kPressed].get();
    else if ((item.itemState & ODS_FOCUS) && n.pictures[kFocused])
        picture = n.pictures[kFocused].get();
    if (!picture)
        return;
    Gdiplus::Graphics graphics(item.hDC);
    // At the button's top-left corner, at the picture's own size.
    graphics.DrawImage(picture, 0, 0, picture->GetWidth(), picture->GetHeight());
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* n = static_cast<BitmapButton::Native*>(::GetPropW(hwnd, kPropertyName));
    if (!n)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DRAWITEM: // handed on by the dialog
        DrawButton(*n, *reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The focused picture comes and goes with the focus.
        const LRESULT result = ::CallWindowProcW(n->buttonProc, hwnd, message, wParam, lParam);
        ::InvalidateRect(hwnd, nullptr, FALSE);
        return result;
    }
    case WM_ERASEBKGND:
        return 1; // the picture covers the button
    // The last message the window gets: the property and procedure are undone here, and hwnd is
    // cleared so that the destructor does not destroy the window a second time.
    case WM_NCDESTROY: {
        const WNDPROC buttonProc = n->buttonProc;
        ::RemovePropW(hwnd, kPropertyName);
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProc));
        n->hwnd = nullptr;
        return ::CallWindowProcW(buttonProc, hwnd, message, wParam, lParam);
    }
    default:
        return ::CallWindowProcW(n->buttonProc, hwnd, message, wParam, lParam);
    }
}

} // namespace

BitmapButton::BitmapButton() : m_native(std::make_unique<Native>()) {}

BitmapButton::~BitmapButton() {
    // DestroyWindow sends WM_NCDESTROY before it returns, while m_native still exists for
    // ButtonProc to use.
    if (m_native->hwnd)
        ::DestroyWindow(m_native->hwnd);
}

bool BitmapButton::Create(Dialog& parent, int id) {
    Native& n = *m_native;
    Dialog::Native* dialog = parent.NativeWindow();
    if (n.hwnd || !dialog || !dialog->hwnd)
        return false;
    m_id = id;
    // Starts hidden and one pixel in size; MoveWindow and ShowWindow give it its place and make it
    // visible.
    n.hwnd = ::CreateWindowExW(0, L"BUTTON", L"",
                               WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | BS_OWNERDRAW, 0, 0, 1, 1,
                               dialog->hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                               ::GetModuleHandleW(nullptr), nullptr);
    if (!n.hwnd)
        return false;
    ::SetPropW(n.hwnd, kPropertyName, &n);
    // The property is set first, because ButtonProc looks up its Native there from the first
    // message on.
    n.buttonProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(n.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc)));
    // Above every other control of the dialog.
    ::SetWindowPos(n.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

bool BitmapButton::LoadBitmaps(int normalId, int pressedId, int focusedId, int disabledId) {
    Native& n = *m_native;
    const int ids[4] = {normalId, pressedId, focusedId, disabledId};
    for (int i = 0; i < 4; ++i)
        n.pictures[i] = LoadResourceBitmap(ids[i]);
    if (n.hwnd)
        ::InvalidateRect(n.hwnd, nullptr, FALSE);
    // Only the normal picture is required, as DrawButton falls back to it for the other states.
    return n.pictures[kNormal] != nullptr;
}

void BitmapButton::MoveWindow(int x, int y, int width, int height) {
    if (m_native->hwnd)
        ::SetWindowPos(m_native->hwnd, HWND_TOP, ClampPosition(x), ClampPosition(y),
                       ClampSize(width), ClampSize(height), SWP_NOACTIVATE);
}

void BitmapButton::ShowWindow(bool show) {
    if (m_native->hwnd)
        ::ShowWindow(m_native->hwnd, show ? SW_SHOWNA : SW_HIDE);
}

bool BitmapButton::IsVisible() const {
    return m_native->hwnd && ::IsWindowVisible(m_native->hwnd);
}

bool BitmapButton::IsUnderCursor() const {
    POINT cursor{};
    // WindowFromPoint finds the topmost window at that point, so a button covered by another
    // window there is not under the cursor.
    return m_native->hwnd && ::GetCursorPos(&cursor) && ::WindowFromPoint(cursor) == m_native->hwnd;
}

bool BitmapButton::HasFocus() const {
    return m_native->hwnd && ::GetFocus() == m_native->hwnd;
}

void BitmapButton::SetFocus() {
    if (m_native->hwnd)
        ::SetFocus(m_native->hwnd);
}

} // namespace platform::ui
