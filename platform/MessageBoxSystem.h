#pragma once
// The system's half of message boxes (platform/linux, platform/win32); ShowMessageBox
// (platform/MessageBox.cpp) decides when each is used.
#include "platform/MessageBox.h"

#include <string>

namespace platform {

// Writes "messagebox: <text>" to standard error in one write, so lines of boxes shown
// from two threads never mix.
void WriteMessageBoxLine(const std::wstring& text);

// Shows the box where no presenter is installed; returns kIdOk, kIdYes or kIdNo.
int ShowSystemMessageBox(const MessageBoxRequest& request);

} // namespace platform
