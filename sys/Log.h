#pragma once
// The process's diagnostic log "<TMP>\tovr_log_<stamp>.txt", created on the first call;
// when that name is taken (another run in the same second), "tovr_log_<stamp>-2.txt" and so on.
#include <string>

// Records text as one line (local time stamp, UTF-8, flushed); the first call creates
// the file, once per process, and shows "无法创建Log文件!" when it cannot.
void LogText(const std::wstring& text);

// The value of "TMP" as stored, or the empty string.
std::wstring GetTempDirectory();

// Closes the log (normal process end).
void CloseLog();
