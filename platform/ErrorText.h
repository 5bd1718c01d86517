#pragma once
// Short plain words for the error codes of this layer, for messages the player reads
// (on Windows the system's own message text).
#include <string>

namespace platform {

// A program that needs another system to run (on Linux: a Windows program and no Wine
// to run it with).
constexpr long kErrorProgramNeedsOtherSystem = 216;

std::wstring ErrorText(long code);

} // namespace platform
