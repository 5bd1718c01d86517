#pragma once
// The standard error stream of a console program: whether a person watches it on a
// terminal (a console window on Windows), and how wide that is.
#include <cstddef>

namespace platform {

bool IsErrorStreamTerminal();

// Columns of the terminal behind standard error; 0 when unknown.
size_t ErrorTerminalColumns();

} // namespace platform
