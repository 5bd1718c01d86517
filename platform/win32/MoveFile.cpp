#include "platform/Files.h"

#include "platform/win32/LinkFreeFolder.h"

namespace platform {

// The system's rename over an existing file; it refuses a folder or a read-only file at
// dst itself (access denied) and a move to another drive without the copy flag.
// Below the link-free folder neither end lies on a link and the source is none; a link
// at dst is replaced, never written through.
bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst) {
    bool dstIsLink = false;
    if (!win32::PathAndEntryAvoidLinks(src) || !win32::PathAvoidsLinks(dst, dstIsLink))
        return false;
    return ::MoveFileExW(src.c_str(), dst.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace platform
