#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/Win32Names.h"
#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/SystemPath.h"

#include <atomic>
#include <string>

namespace platform {

namespace {

std::atomic<unsigned> g_copyCounter{0};

} // namespace

// The system copies (with the source's attributes, as Windows does) into a temporary
// name beside dst, which then takes dst's place in one rename, so dst is never half
// written.
// Below the link-free folder the source is no link and lies on no link, and the copy
// goes into a folder reached without one (a link at dst is replaced by the rename).
bool CopyFile(const std::wstring& src, const std::wstring& dst, bool failIfExists) {
    bool dstIsLink = false;
    if (!win32::PathAndEntryAvoidLinks(src) || !win32::PathAvoidsLinks(dst, dstIsLink))
        return false;
    if (failIfExists &&
        ::GetFileAttributesW(win32::SystemPath(dst).c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    const std::wstring temp = dst + L".copy." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                              std::to_wstring(g_copyCounter++);
    if (!::CopyFileW(win32::SystemPath(src).c_str(), win32::SystemPath(temp).c_str(), TRUE))
        return false;
    // A read-only copy cannot be renamed over anything; its attribute goes back on after.
    const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(temp).c_str());
    const bool readOnly =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly)
        ::SetFileAttributesW(win32::SystemPath(temp).c_str(),
                             attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // On the disk before it takes dst's place: a copy that commits a record (a list, a
    // manifest) is there whole after a power cut once it returned.
    FlushFileToDisk(temp);
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (failIfExists ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!::MoveFileExW(win32::SystemPath(temp).c_str(), win32::SystemPath(dst).c_str(), flags)) {
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_EXISTS)
            error = ERROR_ALREADY_EXISTS;
        ::DeleteFileW(win32::SystemPath(temp).c_str());
        ::SetLastError(error);
        return false;
    }
    if (readOnly)
        ::SetFileAttributesW(win32::SystemPath(dst).c_str(), attributes);
    return true;
}

} // namespace platform
