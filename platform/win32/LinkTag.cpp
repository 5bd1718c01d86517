/*
 * Decides whether an entry with the reparse-point attribute is a link, and clears that bit from
 * its attributes when it is not, so callers need to test only the bit. The three LinkAttributes
 * overloads differ in where the tag comes from: a lookup by path, a listing entry or an open
 * handle. When a lookup of the tag fails, the bit stays set and the entry is treated as a link.
 */
#include "platform/win32/LinkTag.h"

#include "platform/win32/SystemPath.h"

namespace platform::win32 {

namespace {

constexpr DWORD kTagMountPoint = 0xA0000003; // IO_REPARSE_TAG_MOUNT_POINT
constexpr DWORD kTagSymlink = 0xA000000C;    // IO_REPARSE_TAG_SYMLINK

// Clears only the reparse bit: a folder with 0x410 and a tag that is no link becomes 0x10.
DWORD KeptIfLink(DWORD attributes, DWORD tag) {
    return IsLinkTag(tag) ? attributes
                          : attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
}

// INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before the bit is tested.
bool HasReparseBit(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

} // namespace

bool IsLinkTag(DWORD tag) {
    return tag == kTagSymlink || tag == kTagMountPoint || tag == 0;
}

DWORD LinkAttributes(const std::wstring& path, DWORD attributes) {
    if (!HasReparseBit(attributes))
        return attributes;
    // The entry itself (no wildcard in path): its tag, as the folder lists it.
    WIN32_FIND_DATAW entry{};
    HANDLE find = ::FindFirstFileW(win32::SystemPath(path).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return attributes;
    ::FindClose(find);
    // dwReserved0 holds the tag only when the listed entry has the reparse bit.
    return KeptIfLink(attributes, entry.dwReserved0);
}

DWORD LinkAttributes(const WIN32_FIND_DATAW& entry) {
    if (!HasReparseBit(entry.dwFileAttributes))
        return entry.dwFileAttributes;
    return KeptIfLink(entry.dwFileAttributes, entry.dwReserved0);
}

DWORD LinkAttributes(HANDLE handle, DWORD attributes) {
    if (!HasReparseBit(attributes))
        return attributes;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return attributes;
    return KeptIfLink(attributes, info.ReparseTag);
}

DWORD GetLinkAttributes(const std::wstring& path) {
    // Kept because the tag lookup may change the last error even when the attributes were read. It
    // is put back on success only; on failure the caller sees the error from GetFileAttributesW.
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return attributes;
    const DWORD linkAttributes = LinkAttributes(path, attributes);
    ::SetLastError(error);
    return linkAttributes;
}

} // namespace platform::win32
