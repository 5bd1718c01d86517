#pragma once
// The folder below which nothing goes through a reparse point (a symbolic link or
// junction), as SetLinkFreeFolder sets it for the process.
#include <string>

namespace platform::win32 {

// False (with access denied as the last error) when path lies below the link-free
// folder and a folder on the way there is a reparse point. lastIsLink tells whether
// path itself is one.
bool PathAvoidsLinks(const std::wstring& path, bool& lastIsLink);

// PathAvoidsLinks, and path itself is no link either (access denied when it is one
// below the link-free folder): for what is read, copied or moved from path.
bool PathAndEntryAvoidLinks(const std::wstring& path);

// Removes the link at path itself, never what it leads to: the entry is opened as a
// reparse point and removed through that handle only when the handle is the link. A
// system that hands back the link's target instead (Wine, for a host folder link)
// gets access denied and nothing is removed.
bool RemoveLinkItself(const std::wstring& path);

} // namespace platform::win32
