// A test's hands and eyes inside Wine: finds the launcher's windows and message boxes
// through the system's own window list, as a user would see them.
//   WinProbe rect <control id>           screen rectangle of a control of the launcher
//   WinProbe window                      screen rectangle of the background window,
//                                        then "iconic" or "shown"
//   WinProbe launcher                    screen rectangle of the launcher window
//   WinProbe answer <caption> <ok|yes|no> waits for a message box with that caption,
//                                        prints its text and answers it
//   WinProbe dpi                         the screen's pixels per inch
// It is DPI-aware itself: the rectangles are physical screen pixels at any scaling.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
    const wchar_t* className;
    const wchar_t* caption; // null: any
    bool owned;             // an owned pop-up (the launcher) rather than a main window
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t name[64] = {};
    wchar_t caption[256] = {};
    ::GetClassNameW(hwnd, name, 64);
    ::GetWindowTextW(hwnd, caption, 256);
    const bool owned = ::GetWindow(hwnd, GW_OWNER) != nullptr;
    if (std::wcscmp(name, search->className) == 0 && owned == search->owned &&
        (!search->caption || std::wcscmp(caption, search->caption) == 0) &&
        ::IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND Find(const wchar_t* className, const wchar_t* caption, bool owned) {
    Search search{className, caption, owned};
    ::EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PrintRect(HWND hwnd) {
    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top);
}

std::string Utf8(const std::wstring& text) {
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

int Answer(const wchar_t* caption, const wchar_t* answer) {
    HWND box = nullptr;
    while (!(box = Find(L"#32770", caption, false)) && !(box = Find(L"#32770", caption, true)))
        ::Sleep(100);
    wchar_t text[1024] = {};
    ::GetWindowTextW(::GetDlgItem(box, 0xFFFF), text, 1024);
    std::printf("%s\n", Utf8(text).c_str());
    const int id = std::wcscmp(answer, L"yes") == 0  ? IDYES
                   : std::wcscmp(answer, L"no") == 0 ? IDNO
                                                     : IDOK;
    HWND button = ::GetDlgItem(box, id);
    if (!button)
        return 2;
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    ::SetProcessDPIAware();
    if (argc >= 2 && std::wcscmp(argv[1], L"dpi") == 0) {
        HDC screen = ::GetDC(nullptr);
        std::printf("%d\n", ::GetDeviceCaps(screen, LOGPIXELSX));
        ::ReleaseDC(nullptr, screen);
        return 0;
    }
    if (argc >= 3 && std::wcscmp(argv[1], L"rect") == 0) {
        HWND launcher = Find(L"CVarnoqDialogWindow", nullptr, true);
        HWND control = launcher ? ::GetDlgItem(launcher, _wtoi(argv[2])) : nullptr;
        if (!control || !::IsWindowVisible(control))
            return 1;
        PrintRect(control);
        return 0;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"window") == 0) {
        HWND window = Find(L"CVarnoqDialogWindow", nullptr, false);
        if (!window)
            return 1;
        PrintRect(window);
        std::printf("%s\n", ::IsIconic(window) ? "iconic" : "shown");
        return 0;
    }
    if (argc >= 2 && std::wcscmp(argv[1], L"launcher") == 0) {
        HWND launcher = Find(L"CVarnoqDialogWindow", nullptr, true);
        if (!launcher)
            return 1;
        PrintRect(launcher);
        return 0;
    }
    if (argc >= 4 && std::wcscmp(argv[1], L"answer") == 0)
        return Answer(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: WinProbe rect ID | window | launcher | answer CAPTION ok|yes|no | dpi\n");
    return 2;
}
