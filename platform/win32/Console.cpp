/*
 * Asks the console behind standard error for its mode and its window size; for a file or a pipe
 * both queries fail, which gives false and 0.
 */
#include "platform/Console.h"

#include "platform/Win32Names.h"

namespace platform {

bool IsErrorStreamTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

size_t ErrorTerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    // Both edges are inclusive: 0 to 119 makes 120 columns.
    return static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

} // namespace platform
