#pragma once
// The running program's path as GetModuleFileNameW reports it, made into the full
// path the launcher splits at its last backslash and extends.
#include <string>

namespace platform::win32 {

// The long forms become the plain ones: "\\?\C:\dir\x.exe" -> "C:\dir\x.exe",
// "\\?\UNC\server\share\x.exe" -> "\\server\share\x.exe"; other "\\?\" forms stay
// whole (Wine's "\\?\unix\..." for a program outside its drives names no drive).
// Wine reports such a program without the prefix ("unix\dir\x.exe", its "\??\" name
// cut short), which would read as relative to the current folder: the prefix is given
// back. Full paths ("C:\...", "\\server\...") are kept as they are.
std::wstring FullModulePath(const std::wstring& reported);

} // namespace platform::win32
