#include "platform/Messages.h"

#include "platform/ui/UiMessages.h"
#include "platform/win32/MessageFilter.h"

#include <atomic>
#include <cwchar>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Each Window owns a message-only system window, made on the thread that constructs
// it (the UI thread), whose procedure hands every posted message and timer tick to
// the Window's WindowProc. Posting, timers and the loop are then the system's own:
// PostMessageW from any thread, SetTimer, GetMessageW/DispatchMessageW. A message to a
// window destroyed meanwhile is dropped by the system with its window.
constexpr wchar_t kClassName[] = L"CVarnoqMessageWindow";

std::mutex g_windowsMutex;
std::map<const Window*, HWND> g_windows;
std::atomic<Window*> g_mainWindow{nullptr};
std::atomic<DWORD> g_loopThread{0};
// The thread that made the latest window: the UI thread, whose queue a quit belongs to
// even before its loop runs.
std::atomic<DWORD> g_uiThread{0};
std::atomic<MessageFilter> g_filter{nullptr};

// The window messages the program posts to a Window besides its own (WM_USER and up)
// and timer ticks: the dialog messages of the window half, which that window's
// WindowProc handles like the system window's own. The system itself sends none of
// them to a message-only window.
bool IsPostedWindowMessage(UINT message) {
    switch (message) {
    case WM_TIMER:
    case WM_MOVE:
    case WM_CLOSE:
    case WM_NCLBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_LBUTTONDOWN:
        return true;
    default:
        return message >= WM_USER;
    }
}

LRESULT CALLBACK MessageWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window && IsPostedWindowMessage(message))
        return window->WindowProc(message, wParam, lParam);
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

ATOM RegisterMessageClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = MessageWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        return ::RegisterClassExW(&windowClass);
    }();
    return atom;
}

HWND HandleOf(const Window* window) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    const auto it = g_windows.find(window);
    return it == g_windows.end() ? nullptr : it->second;
}

} // namespace

Window::Window() : m_alive(std::make_shared<bool>(true)) {
    RegisterMessageClass();
    HWND hwnd = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    g_uiThread = ::GetCurrentThreadId();
    if (hwnd)
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    g_windows[this] = hwnd;
}

Window::~Window() {
    Window* self = this;
    g_mainWindow.compare_exchange_strong(self, nullptr);
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_windowsMutex);
        *m_alive = false;
        if (const auto it = g_windows.find(this); it != g_windows.end()) {
            hwnd = it->second;
            g_windows.erase(it);
        }
    }
    // Its timers and the messages still queued for it go with the system window.
    if (hwnd) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
}

void SetMessageFilter(MessageFilter filter) {
    g_filter = filter;
}

Window* WindowOfMessageHandle(HWND hwnd) {
    wchar_t name[64] = {};
    if (!hwnd || !::GetClassNameW(hwnd, name, 64) || std::wcscmp(name, kClassName) != 0)
        return nullptr;
    return reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void SetMainWindow(Window* window) {
    g_mainWindow = window;
}

Window* GetMainWindow() {
    return g_mainWindow;
}

bool PostMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    HWND hwnd = HandleOf(window);
    return hwnd && ::PostMessageW(hwnd, message, wParam, lParam) != 0;
}

void SetTimer(Window* window, uintptr_t id, unsigned periodMs) {
    if (HWND hwnd = HandleOf(window))
        ::SetTimer(hwnd, id, periodMs < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : periodMs,
                   nullptr);
}

void KillTimer(Window* window, uintptr_t id) {
    if (HWND hwnd = HandleOf(window))
        ::KillTimer(hwnd, id);
}

int RunMessageLoop() {
    const DWORD outer = g_loopThread.exchange(::GetCurrentThreadId());
    ::MSG msg{};
    int code = 0;
    for (;;) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0)
            break;
        if (const MessageFilter filter = g_filter; filter && filter(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    g_loopThread = outer;
    return code;
}

void PostQuitMessage(int code) {
    // The quit message belongs to the UI thread's queue; from another thread it is
    // posted there, also when that thread's loop has not started yet: the queue keeps
    // it for the loop that follows, where a quit of the caller's own queue would be
    // lost.
    DWORD target = g_loopThread;
    if (target == 0)
        target = g_uiThread;
    if (target != 0 && target != ::GetCurrentThreadId())
        ::PostThreadMessageW(target, WM_QUIT, static_cast<WPARAM>(code), 0);
    else
        ::PostQuitMessage(code);
}

void PumpPendingMessages() {
    ::MSG msg{};
    // Bounded, so a handler that keeps posting cannot hold the caller forever.
    for (int round = 0; round < 100000 && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++round) {
        if (msg.message == WM_QUIT) {
            // Not this caller's to take: left for the loop that follows.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

} // namespace platform
