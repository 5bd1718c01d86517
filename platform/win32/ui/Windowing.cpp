#include "platform/ui/Windowing.h"

#include "platform/win32/ui/GdiPlus.h"
#include "platform/win32/ui/NativeTypes.h"

namespace platform::ui {

namespace {

bool g_available = false;
ULONG_PTR g_gdiplusToken = 0;

} // namespace

bool InitWindowing(int&, char**&) {
    if (g_available)
        return true;
    // Window positions and the picture are in real pixels, not scaled by the desktop:
    // the programs' manifest declares per-monitor awareness; where the system reads no
    // such declaration, system awareness at least (refused once the manifest set one).
    ::SetProcessDPIAware();
    // The WebBrowser control lives in a single-threaded apartment on the UI thread.
    if (FAILED(::OleInitialize(nullptr)))
        return false;
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Gdiplus::Ok) {
        ::OleUninitialize();
        return false;
    }
    // No desktop to show windows on (a service session): nothing can be created.
    if (!::GetDesktopWindow() || ::GetSystemMetrics(SM_CXSCREEN) <= 0)
        return false;
    InstallDialogMessageFilter();
    g_available = true;
    return true;
}

bool WindowingAvailable() {
    return g_available;
}

} // namespace platform::ui
