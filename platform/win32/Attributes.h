#pragma once
// The Win32 attribute bits the layer reports: read-only, folder and reparse point
// (a link, told by its tag: LinkTag.h); a file with none of them is "normal", as on Linux. Archive, indexing and
// the like say nothing the launcher asks about.
#include "platform/Files.h"
#include "platform/Win32Names.h"

namespace platform::win32 {

inline uint32_t LayerAttributes(DWORD attributes) {
    const uint32_t kept = attributes & (kFileAttributeReadOnly | kFileAttributeDirectory |
                                        kFileAttributeReparsePoint);
    return kept ? kept : kFileAttributeNormal;
}

} // namespace platform::win32
