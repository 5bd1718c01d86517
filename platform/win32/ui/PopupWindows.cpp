#include "platform/win32/ui/PopupWindows.h"

#include "platform/ui/UiMessages.h"
#include "platform/win32/ui/BrowserHost.h"

namespace platform::ui {

namespace {

constexpr int kMaxOpenPopups = 4;
constexpr wchar_t kPopupClass[] = L"CVarnoqPopupBrowser";
int g_openPopups = 0;

class PopupWindow final : private BrowserHostEvents {
public:
    PopupWindow(WebViewEvents* events, std::shared_ptr<bool> alive)
        : m_events(events), m_alive(std::move(alive)) {}

    bool Open();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    IWebBrowser2* Browser() const { return m_host.Browser(); }

private:
    // Not the launcher's view: its navigations never replace the launcher's page, and
    // its documents never have the host's object.
    void OnBeforeNavigate2(const ReportedNavigation& report, bool& cancel) override {
        if (!*m_alive) {
            cancel = true; // the launcher is gone, nothing more is loaded
            return;
        }
        if (m_events)
            m_events->OnBeforeNavigateReported(report, cancel);
    }
    // The pop-up's own requests for windows are refused.
    void OnNewWindow3(const std::wstring&, IDispatch**, bool& cancel) override { cancel = true; }
    void OnDocumentComplete(bool, const std::wstring&) override {}
    void OnWindowClosing() override {
        if (m_window)
            ::PostMessageW(m_window, platform::WM_CLOSE, 0, 0);
    }

    // Not owned, and used only after *m_alive was found true.
    WebViewEvents* m_events;
    // The view's destructor sets the flag to false; shared ownership keeps it readable for a
    // pop-up that stays open longer.
    std::shared_ptr<bool> m_alive;
    HWND m_window = nullptr;
    BrowserHost m_host;
};

ATOM RegisterPopupClass() {
    // Registered once, on the first call; a failure is kept as 0 too, so later calls do not try
    // again.
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = PopupWindow::WindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        windowClass.lpszClassName = kPopupClass;
        return ::RegisterClassExW(&windowClass);
    }();
    return atom;
}

// On failure the pop-up is gone (deleted itself or with its window).
bool PopupWindow::Open() {
    if (!RegisterPopupClass()) {
        delete this;
        return false;
    }
    m_window = ::CreateWindowExW(0, kPopupClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), this);
    if (!m_window) {
        delete this;
        return false;
    }
    RECT client{};
    ::GetClientRect(m_window, &client);
    // The window is still hidden, so a failure shows nothing. DestroyWindow runs WM_NCDESTROY
    // before it returns, so no member may be touched after it.
    if (!m_host.Create(m_window, client, this)) {
        ::DestroyWindow(m_window); // deletes this
        return false;
    }
    m_host.Browser()->put_RegisterAsBrowser(VARIANT_TRUE);
    ::ShowWindow(m_window, SW_SHOWNORMAL);
    return true;
}

LRESULT CALLBACK PopupWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        ++g_openPopups;
    }
    // Null for messages that come before WM_NCCREATE or after WM_NCDESTROY, hence the checks
    // below.
    auto* popup = reinterpret_cast<PopupWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
    case WM_SIZE:
        if (popup)
            popup->m_host.Move(RECT{0, 0, LOWORD(lParam), HIWORD(lParam)});
        break;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (popup) {
            // With this cleared, a closing event raised while the host is torn down posts nothing.
            popup->m_window = nullptr;
            delete popup;
            --g_openPopups;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

} // namespace

int OpenPopupCount() {
    return g_openPopups;
}

IDispatch* OpenPopupWindow(WebViewEvents* events, std::shared_ptr<bool> alive) {
    // With four open, a fifth request gets null.
    if (g_openPopups >= kMaxOpenPopups)
        return nullptr;
    auto* popup = new PopupWindow(events, std::move(alive));
    if (!popup->Open())
        return nullptr;
    IDispatch* browser = nullptr;
    popup->Browser()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&browser));
    return browser;
}

} // namespace platform::ui
