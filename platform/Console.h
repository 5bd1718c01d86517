#pragma once
// The standard error stream of a console program: whether a person watches it on a
// terminal (a console window on Windows), and how wide that is.
#include <cstddef>

namespace platform {

bool IsErrorStreamTerminal();

// Columns of the terminal behind standard error; 0 when unknown.
size_t ErrorTerminalColumns();

// Readies the console behind standard output and error for this program's UTF-8 text
// (Windows: the console's output code page, given back at exit) and, behind standard
// error, for escape sequences (Windows 10 on: virtual-terminal processing). True when
// standard error is a terminal that interprets "\r" and "\033[K" (a live progress bar);
// false for plain lines: a pipe, a file, or a classic console that would print the
// sequences as they are. Called once, before the first output.
bool PrepareConsole();

} // namespace platform
