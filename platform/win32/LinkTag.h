#pragma once
// Which reparse points are links. Files compressed by the system, cloud placeholders,
// deduplicated files and the like carry the reparse-point attribute too, and they are
// ordinary files and folders to this layer: only a symbolic link or a mount point
// (junction), told by its tag, counts as a link. A reparse point whose tag cannot be
// learned counts as one (Wine reports its links to folders with no tag; no real
// reparse point has tag 0).
#include "platform/Win32Names.h"

#include <string>

namespace platform::win32 {

bool IsLinkTag(DWORD tag);

// attributes (as read for path) without the reparse-point bit unless path is a link;
// the tag is read only when the bit is set.
DWORD LinkAttributes(const std::wstring& path, DWORD attributes);

// The same for a folder listing's entry, which carries its tag (dwReserved0).
DWORD LinkAttributes(const WIN32_FIND_DATAW& entry);

// The same for an open handle.
DWORD LinkAttributes(HANDLE handle, DWORD attributes);

// GetFileAttributesW with LinkAttributes applied.
DWORD GetLinkAttributes(const std::wstring& path);

} // namespace platform::win32
