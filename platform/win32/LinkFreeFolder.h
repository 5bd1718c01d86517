#pragma once
// The folder below which nothing goes through a reparse point (a symbolic link or
// junction), as SetLinkFreeFolder sets it for the process.
#include <string>

namespace platform::win32 {

// False (with access denied as the last error) when path lies below the link-free
// folder and a folder on the way there is a reparse point. lastIsLink tells whether
// path itself is one.
bool PathAvoidsLinks(const std::wstring& path, bool& lastIsLink);

} // namespace platform::win32
