#include "platform/Files.h"

#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/SystemPath.h"

#include <windows.h>

namespace platform {

bool FlushFileToDisk(const std::wstring& path) {
    if (!win32::PathAndEntryAvoidLinks(path))
        return false;
    // FlushFileBuffers needs a handle that may write; the file is not changed.
    HANDLE handle = ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(handle) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!flushed)
        ::SetLastError(error);
    return flushed;
}

bool FlushFolderToDisk(const std::wstring&) {
    // NTFS journals its folders, and every rename of this layer is written through.
    return true;
}

bool FlushFileSystemOf(const std::wstring&) {
    // Flushing a whole volume needs administrator rights.
    return false;
}

} // namespace platform
