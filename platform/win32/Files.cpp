/*
 * Carries out plain file and folder operations through Win32 and reports failure by the return
 * value. Calls that read attributes, create, remove or delete first have the path checked for
 * links and stop if that check refuses it. What happens to a link in the last place then depends
 * on the operation.
 */
#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/win32/Attributes.h"
#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/LinkTag.h"
#include "platform/win32/SystemPath.h"

#include <cstdio>

namespace platform {

bool SeekStream(std::FILE* stream, uint64_t offset) {
    // An offset above INT64_MAX would turn negative in the cast, so it is refused before the seek.
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           ::_fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
}

uint32_t GetFileAttributes(const std::wstring& path) {
    // Below the link-free folder a link is reported as itself, never looked through.
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return kInvalidFileAttributes;
    const DWORD attributes = win32::GetLinkAttributes(path);
    return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidFileAttributes
                                                 : win32::LayerAttributes(attributes);
}

bool SetFileReadOnly(const std::wstring& path, bool readOnly) {
    const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // SetFileAttributesW replaces the whole set, so the other bits are carried over: 0x21 (archive
    // and read-only) becomes 0x20 when the flag is cleared.
    const DWORD changed = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                   : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return ::SetFileAttributesW(win32::SystemPath(path).c_str(), changed) != 0;
}

bool IsExistingFolder(const std::wstring& path) {
    const uint32_t attributes = GetFileAttributes(path);
    return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory);
}

bool CreateDirectory(const std::wstring& path) {
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return false;
    // A link already takes the name, wherever it points, so the caller gets the error Windows
    // gives for any name in use.
    if (lastIsLink) {
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    return ::CreateDirectoryW(win32::SystemPath(path).c_str(), nullptr) != 0;
}

bool RemoveDirectory(const std::wstring& path) {
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return false;
    // A link to a folder goes itself, never its target (Wine's RemoveDirectoryW on a
    // host link empties away the target instead).
    const DWORD attributes = win32::GetLinkAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return win32::RemoveLinkItself(path);
    return ::RemoveDirectoryW(win32::SystemPath(path).c_str()) != 0;
}

bool DeleteFile(const std::wstring& path) {
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return false;
    // Below the link-free folder a link of either kind is deleted as the entry it is.
    if (lastIsLink)
        return win32::RemoveLinkItself(path);
    return ::DeleteFileW(win32::SystemPath(path).c_str()) != 0;
}

bool GetCurrentDirectory(std::wstring& path) {
    // The first call returns the size with its final zero, the second the length without it: 8 and
    // then 7 for "C:\Temp".
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return false;
    std::wstring buffer(size, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(size, buffer.data());
    // Another thread may change to a longer folder between the two calls. The result then does not
    // fit, and path is left as it was.
    if (got == 0 || got >= size)
        return false;
    buffer.resize(got);
    path = buffer;
    return true;
}

bool SetCurrentDirectory(const std::wstring& path) {
    return ::SetCurrentDirectoryW(path.c_str()) != 0;
}

} // namespace platform
