#pragma once
// Names no Windows folder can hold, whatever system a release is made or checked on:
// the device names (CON, aux.txt, COM1, nul.dat, LPT9.log: the part before the first
// dot, blanks before it ignored), names ending in a dot or a blank (Windows drops them,
// so the file would get another name), the characters < > " | ? * and control
// characters.
#include <string>
#include <string_view>

// The reason given for every such name.
inline constexpr char kWindowsCannotHoldName[] = "Windows cannot hold this name";

// Why Windows cannot hold some part of path (parts split at '/' and '\'), starting with
// kWindowsCannotHoldName and naming the part; empty when it can hold every part. The
// narrow form reads UTF-8.
std::string WindowsNameProblem(std::string_view path);
std::wstring WindowsNameProblem(std::wstring_view path);
