#pragma once
// The game hall's command line: comma-terminated "ID=", "Key=" and "PID=" items.
#include <string>

struct LaunchParams {
    std::wstring id;
    std::wstring commandLine; // the whole tail
    std::wstring key;
    std::wstring pid;
};

// Fills params from the command-line tail (the text after the program's own path).
void ParseCommandLine(LaunchParams& params, const std::wstring& tail);
