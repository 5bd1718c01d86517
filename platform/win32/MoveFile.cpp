#include "platform/Files.h"

#include "platform/FilesInUse.h"
#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/SystemPath.h"

namespace platform {

// The system's rename over an existing file; it refuses a folder or a read-only file at
// dst itself (access denied) and a move to another drive without the copy flag.
// Below the link-free folder neither end lies on a link and the source is none; a link
// at dst is replaced, never written through. A dst another program holds is waited for
// and, when it is a running program or library, moved aside (FilesInUse.h).
bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst) {
    bool dstIsLink = false;
    if (!win32::PathAndEntryAvoidLinks(src) || !win32::PathAvoidsLinks(dst, dstIsLink))
        return false;
    const auto move = [&] {
        return ::MoveFileExW(win32::SystemPath(src).c_str(), win32::SystemPath(dst).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    };
    return move() || RetryWhileInUse(dst, move);
}

} // namespace platform
