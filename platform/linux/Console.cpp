#include "platform/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

bool IsErrorStreamTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

size_t ErrorTerminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    // The request fails without a terminal, as when output is redirected.
    return 0;
}

bool PrepareConsole() {
    // Terminals take UTF-8 and the sequences as they are.
    return IsErrorStreamTerminal();
}

} // namespace platform
