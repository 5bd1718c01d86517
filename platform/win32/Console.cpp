/*
 * Tells whether standard error is a console and how wide it is, and readies the console for UTF-8
 * text and escape sequences. PrepareConsole saves each setting it changes in the globals here, and
 * GiveConsoleBack restores them at normal exit.
 */
#include "platform/Console.h"

#include "platform/Win32Names.h"

#include <cstdlib>

namespace platform {

bool IsErrorStreamTerminal() {
    DWORD mode = 0;
    // The mode query fails for a file or pipe, so redirected output counts as no terminal.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

size_t ErrorTerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    // Both edges are inclusive: Left 0 and Right 119 give 120 columns.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

namespace {

constexpr DWORD kVirtualTerminal = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING

UINT g_outputCodePage = 0;
DWORD g_errorMode = 0;
// A separate flag, because 0 is itself a possible saved mode.
bool g_errorModeChanged = false;

void GiveConsoleBack() {
    if (g_outputCodePage)
        ::SetConsoleOutputCP(g_outputCodePage);
    if (g_errorModeChanged)
        ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), g_errorMode);
}

bool IsConsole(DWORD stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(stream), &mode) != 0;
}

} // namespace

bool PrepareConsole() {
    if (!IsConsole(STD_ERROR_HANDLE) && !IsConsole(STD_OUTPUT_HANDLE))
        return false;
    // The program writes UTF-8 bytes; the console shows them as the code page says.
    const UINT codePage = ::GetConsoleOutputCP();
    if (codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        g_outputCodePage = codePage;
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    bool escapes = false;
    if (::GetConsoleMode(error, &mode)) {
        escapes = (mode & kVirtualTerminal) != 0;
        // Refused by a classic console (before Windows 10, or the legacy console).
        if (!escapes && ::SetConsoleMode(error, mode | kVirtualTerminal)) {
            g_errorMode = mode;
            g_errorModeChanged = true;
            escapes = true;
        }
    }
    if (g_outputCodePage || g_errorModeChanged)
        std::atexit(GiveConsoleBack);
    // False does not mean nothing changed: the code page may have been switched even when escapes
    // were refused.
    return escapes;
}

} // namespace platform
