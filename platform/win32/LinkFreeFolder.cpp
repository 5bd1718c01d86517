/*
 * Keeps file operations below one process-wide folder from passing through symbolic links or
 * junctions. SetLinkFreeFolder stores the folder in a normalised form; PathAvoidsLinks normalises
 * the path asked about the same way, compares the two as text and then checks the entries below
 * the folder one by one. With no folder set, or for a path outside it, the answer is true without
 * touching the disk. The checks look at the moment of the call and hold nothing open.
 */
#include "platform/win32/LinkFreeFolder.h"

#include "platform/Files.h"
#include "platform/win32/LinkTag.h"
#include "platform/win32/SystemPath.h"

#include <cwctype>
#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
// Null means no folder is set. The string is never changed, only replaced, so a reader can keep
// its copy of the pointer after unlocking.
std::shared_ptr<const std::wstring> g_folder; // lower case, backslashes, no trailing one

// Makes paths comparable as text: "C:/Data//Sub/" becomes "c:\data\sub".
std::wstring Normalised(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
        if (c == L'\\' && !out.empty() && out.back() == L'\\')
            continue; // doubled separators, as Windows accepts them
        out += c;
    }
    while (!out.empty() && out.back() == L'\\')
        out.pop_back();
    return out;
}

// An entry that does not exist or cannot be queried counts as no link, so a path about to be
// created passes.
bool IsReparsePoint(const std::wstring& path) {
    const DWORD attributes = win32::GetLinkAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

void SetLinkFreeFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = folder.empty() ? nullptr : std::make_shared<const std::wstring>(Normalised(folder));
}

namespace win32 {

bool PathAvoidsLinks(const std::wstring& path, bool& lastIsLink) {
    lastIsLink = false;
    std::shared_ptr<const std::wstring> folder;
    {
        // Held only for copying the pointer, so that the disk lookups below run without the lock.
        std::lock_guard<std::mutex> lock(g_mutex);
        folder = g_folder;
    }
    const std::wstring normalised = Normalised(path);
    // The separator after the prefix is required: with "c:\data" set, "c:\database\x" lies
    // outside. The folder itself also counts as outside, being no longer than the prefix.
    if (!folder || normalised.size() <= folder->size() ||
        normalised.compare(0, folder->size(), *folder) != 0 || normalised[folder->size()] != L'\\')
        return true;
    // Each folder on the way below the link-free one, then the entry itself.
    for (size_t at = normalised.find(L'\\', folder->size() + 1); at != std::wstring::npos;
         at = normalised.find(L'\\', at + 1)) {
        // For "c:\data\a\b\f.txt" below "c:\data" this tests "c:\data\a" and then "c:\data\a\b";
        // the link-free folder itself is not tested.
        if (IsReparsePoint(normalised.substr(0, at))) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    lastIsLink = IsReparsePoint(normalised);
    return true;
}

bool PathAndEntryAvoidLinks(const std::wstring& path) {
    bool lastIsLink = false;
    if (!PathAvoidsLinks(path, lastIsLink))
        return false;
    if (lastIsLink) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

bool RemoveLinkItself(const std::wstring& path) {
    HANDLE entry = ::CreateFileW(
        win32::SystemPath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool removed = false;
    if (!::GetFileInformationByHandle(entry, &info) ||
        !(win32::LinkAttributes(entry, info.dwFileAttributes) & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
    } else {
        // Its one member is named DeleteFile, which <windows.h> renames: set by position.
        FILE_DISPOSITION_INFO disposition{TRUE};
        // Marks the entry for deletion through the handle just checked, so the path is not looked
        // up a second time; the entry goes once its handles are closed. This needs the DELETE
        // access asked for above.
        removed = ::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                               sizeof disposition) != 0;
    }
    // Saved across CloseHandle, which may overwrite the reason the caller reads.
    const DWORD error = ::GetLastError();
    ::CloseHandle(entry);
    ::SetLastError(error);
    return removed;
}

} // namespace win32

} // namespace platform
