#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/Win32Names.h"
#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/LinkTag.h"
#include "platform/win32/SystemPath.h"

namespace platform {

namespace {

// Expects trailing separators to be trimmed already: "C:\" arrives as "C:", two characters with a
// colon second, and counts as a root.
bool IsDriveRoot(const std::wstring& path) {
    return path.size() <= 3 && path.size() >= 2 && path[1] == L':';
}

// Removes one entry that is not a folder to walk into: a file, or a link of either
// kind (removed itself, never followed). Read-only entries go too: the shell's quiet
// delete does not ask about them.
bool RemoveEntry(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return win32::RemoveLinkItself(path);
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(win32::SystemPath(path).c_str(),
                             attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ::RemoveDirectoryW(win32::SystemPath(path).c_str()) != 0;
    return ::DeleteFileW(win32::SystemPath(path).c_str()) != 0;
}

bool EmptyFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(win32::SystemPath(folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        const DWORD attributes = win32::LinkAttributes(data);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            ok = EmptyFolder(path) && ok;
            ok = RemoveEntry(path, attributes) && ok;
        } else {
            ok = RemoveEntry(path, attributes) && ok;
        }
    } while (::FindNextFileW(find, &data));
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        ok = false;
    return ok;
}

} // namespace

bool RemoveTree(const std::wstring& path) {
    std::wstring folder = path;
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    if (IsDriveRoot(folder)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(folder, lastIsLink))
        return false;
    const DWORD attributes = win32::GetLinkAttributes(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return RemoveEntry(folder, attributes);
    if (!EmptyFolder(folder))
        return false;
    return RemoveEntry(folder, attributes);
}

} // namespace platform
