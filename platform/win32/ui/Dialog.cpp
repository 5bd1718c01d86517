#include "platform/win32/ui/NativeTypes.h"

#include "platform/Messages.h"
#include "platform/ui/Windowing.h"

namespace platform::ui {

namespace {

constexpr wchar_t kDialogClass[] = L"CVarnoqDialogWindow";

Dialog::Native* NativeOf(HWND hwnd) {
    return reinterpret_cast<Dialog::Native*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Reads the window's place from the system; true when its top-left corner moved.
bool RefreshRect(Dialog::Native& native) {
    RECT rect{};
    if (!native.hwnd || ::IsIconic(native.hwnd) || !::GetWindowRect(native.hwnd, &rect))
        return false;
    const bool moved = rect.left != native.rect.left || rect.top != native.rect.top;
    native.rect = ScreenRect{rect.left, rect.top, rect.right, rect.bottom};
    return moved;
}

void PaintKeyColour(HWND hwnd, HDC dc) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    HBRUSH brush = ::CreateSolidBrush(kTransparentKey);
    ::FillRect(dc, &client, brush);
    ::DeleteObject(brush);
}

struct OwnedPopups {
    HWND owner;
    bool showAgain;
};

BOOL CALLBACK RaiseIfOwnedBy(HWND hwnd, LPARAM data) {
    const auto* popups = reinterpret_cast<const OwnedPopups*>(data);
    if (::GetWindow(hwnd, GW_OWNER) != popups->owner || !::IsWindowVisible(hwnd))
        return TRUE;
    if (popups->showAgain) {
        ::ShowWindow(hwnd, SW_HIDE);
        ::ShowWindow(hwnd, SW_SHOWNA);
    }
    ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return TRUE;
}

// Owned pop-ups stay above their owner. Windows keeps them there itself; where the
// window system below does not (Wine without a window manager puts the window shown
// last on top, whatever the owner), they are raised again when the owner is activated,
// and shown again when the owner appears after them.
void RaiseOwnedPopups(HWND owner, bool showAgain) {
    OwnedPopups popups{owner, showAgain};
    ::EnumThreadWindows(::GetWindowThreadProcessId(owner, nullptr), RaiseIfOwnedBy,
                        reinterpret_cast<LPARAM>(&popups));
}

constexpr UINT kDpiChanged = 0x02E0; // WM_DPICHANGED, Windows 8.1 on

LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* native = static_cast<Dialog::Native*>(create->lpCreateParams);
        native->hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(native));
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    Dialog::Native* native = NativeOf(hwnd);
    if (!native || !native->dialog)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    Dialog* dialog = native->dialog;
    switch (message) {
    case platform::WM_CREATE:
        return dialog->WindowProc(platform::WM_CREATE, 0, 0) == -1 ? -1 : 0;
    case platform::WM_MOVE:
        if (RefreshRect(*native))
            dialog->WindowProc(platform::WM_MOVE, 0,
                               MakePointParam(native->rect.left, native->rect.top));
        return 0;
    case platform::WM_LBUTTONDOWN:
        dialog->WindowProc(platform::WM_LBUTTONDOWN, wParam, lParam);
        return 0;
    case platform::WM_CLOSE:
        // The desktop's close request (its key, window menu or taskbar entry).
        dialog->WindowProc(platform::WM_CLOSE, 0, 0);
        return 0;
    case platform::WM_COMMAND:
        // A click of a picture button: its id.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
            dialog->WindowProc(platform::WM_COMMAND, LOWORD(wParam), 0);
            return 0;
        }
        break;
    case WM_DRAWITEM: {
        // Picture buttons draw themselves; the message comes to their parent.
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (item && item->CtlType == ODT_BUTTON)
            return ::SendMessageW(item->hwndItem, WM_DRAWITEM, wParam, lParam);
        break;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE)
            RaiseOwnedPopups(hwnd, false);
        break;
    case WM_ERASEBKGND:
        if (native->keyTransparent) {
            PaintKeyColour(hwnd, reinterpret_cast<HDC>(wParam));
            return 1;
        }
        break;
    case kDpiChanged:
        // Per-monitor aware (the programs' manifest): the window, its picture, its
        // buttons and the page are placed in physical pixels on every monitor, so a
        // monitor of another scale changes nothing and the scaled size the system
        // suggests is not taken.
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        native->hwnd = nullptr;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

ATOM RegisterDialogClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = DialogWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // the arrow
        windowClass.lpszClassName = kDialogClass;
        return ::RegisterClassExW(&windowClass);
    }();
    return atom;
}

} // namespace

Dialog* DialogOfWindow(HWND hwnd) {
    for (HWND window = hwnd; window; window = ::GetParent(window)) {
        wchar_t name[64] = {};
        if (::GetClassNameW(window, name, 64) && std::wstring(name) == kDialogClass) {
            Dialog::Native* native = NativeOf(window);
            return native ? native->dialog : nullptr;
        }
        if (!(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
            return nullptr; // an owned pop-up belongs to no dialog of its owner
    }
    return nullptr;
}

Dialog::Dialog() : m_native(std::make_unique<Native>()) {
    m_native->dialog = this;
}

Dialog::~Dialog() {
    DestroyWindow();
    if (m_native->bigIcon)
        ::DestroyIcon(m_native->bigIcon);
    if (m_native->smallIcon)
        ::DestroyIcon(m_native->smallIcon);
}

bool Dialog::CreateNative(Dialog* owner) {
    if (IsCreated() || !WindowingAvailable() || !RegisterDialogClass())
        return false;
    m_owner = owner;
    Native& n = *m_native;
    HWND ownerWindow = owner ? owner->m_native->hwnd : nullptr;
    // An owned pop-up stays above its owner, goes down with it and has no taskbar entry.
    const DWORD exStyle = ownerWindow ? 0 : WS_EX_APPWINDOW;
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
    const int width = std::max(1, n.rect.right - n.rect.left);
    const int height = std::max(1, n.rect.bottom - n.rect.top);
    // WM_CREATE reaches WindowProc from inside; -1 from it refuses the window.
    HWND hwnd = ::CreateWindowExW(exStyle, kDialogClass, L"", style, n.rect.left, n.rect.top, width,
                                  height, ownerWindow, nullptr, ::GetModuleHandleW(nullptr), &n);
    if (!hwnd) {
        n.hwnd = nullptr;
        return false;
    }
    RefreshRect(n);
    return true;
}

void Dialog::DestroyWindow() {
    if (m_native->hwnd)
        ::DestroyWindow(m_native->hwnd);
    m_native->hwnd = nullptr;
}

bool Dialog::IsCreated() const {
    return m_native->hwnd != nullptr;
}

void Dialog::ShowWindow(bool show) {
    if (!m_native->hwnd)
        return;
    const bool wasVisible = ::IsWindowVisible(m_native->hwnd);
    ::ShowWindow(m_native->hwnd, show ? SW_SHOW : SW_HIDE);
    if (show) {
        ::UpdateWindow(m_native->hwnd);
        RaiseOwnedPopups(m_native->hwnd, !wasVisible);
    }
}

void Dialog::Minimize() {
    // Owned pop-ups go down with their owner.
    if (m_native->hwnd)
        ::ShowWindow(m_native->hwnd, SW_MINIMIZE);
}

void Dialog::MoveWindow(int x, int y, int width, int height) {
    Native& n = *m_native;
    x = ClampPosition(x);
    y = ClampPosition(y);
    width = ClampSize(width);
    height = ClampSize(height);
    if (!n.hwnd) {
        n.rect = ScreenRect{x, y, x + width, y + height};
        return;
    }
    // The system reports the move (WM_MOVE) from inside, once the window is there.
    ::SetWindowPos(n.hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (::IsIconic(n.hwnd))
        n.rect = ScreenRect{x, y, x + width, y + height}; // its place when it comes back
    else
        RefreshRect(n);
}

ScreenRect Dialog::GetWindowRect() const {
    return m_native->rect;
}

void Dialog::CenterWindow() {
    Native& n = *m_native;
    if (!n.hwnd)
        return;
    RECT area{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
        return;
    const int width = n.rect.right - n.rect.left;
    const int height = n.rect.bottom - n.rect.top;
    MoveWindow(area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height);
}

void Dialog::SetTitle(const std::wstring& title) {
    if (m_native->hwnd)
        ::SetWindowTextW(m_native->hwnd, title.c_str());
}

void Dialog::SetFocusToSelf() {
    if (m_native->hwnd)
        ::SetFocus(m_native->hwnd);
}

// The button was pressed on the caption and the message posted: move only while it is
// still held. The system's own move loop runs as for a caption.
void Dialog::MoveWhileButtonHeld() {
    HWND hwnd = m_native->hwnd;
    if (!hwnd)
        return;
    if (!(::GetAsyncKeyState(::GetSystemMetrics(SM_SWAPBUTTON) ? 0x02 : 0x01) & 0x8000))
        return;
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ReleaseCapture();
    ::SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

} // namespace platform::ui
