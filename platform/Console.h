#pragma once
// The standard error stream of a console program: whether a person watches it on a
// terminal (a console window on Windows), and how wide that is.
#include <cstddef>

namespace platform {

bool IsErrorStreamTerminal();

// Columns of the terminal behind standard error; 0 when unknown.
size_t ErrorTerminalColumns();

// A windowed program started from a console writes its standard output there when it
// has none of its own (Windows); elsewhere nothing to do.
void AttachParentConsole();

} // namespace platform
