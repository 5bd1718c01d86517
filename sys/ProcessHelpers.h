#pragma once
#include <cstdint>
#include <string>

// Terminates the first other process whose executable file name equals name (without
// regard to case), sparing the process sparedPid. True when one was found.
bool TerminateProcessByName(const std::wstring& name, uint32_t sparedPid);
