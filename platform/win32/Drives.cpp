/*
 * Lists the machine's drives and answers questions about one drive. The table is built from the
 * root strings Windows reports, each turned into a letter, a two-character folder name and a kind.
 * Every call asks the system again; nothing is cached.
 */
#include "platform/Drives.h"

#include "platform/Text.h"
#include "platform/Win32Names.h"
#include "platform/win32/SystemPath.h"

namespace platform {

namespace {

DriveKind KindOf(UINT type) {
    switch (type) {
    case DRIVE_NO_ROOT_DIR:
        return DriveKind::NoRootDir;
    case DRIVE_REMOVABLE:
        return DriveKind::Removable;
    case DRIVE_FIXED:
        return DriveKind::Fixed;
    case DRIVE_REMOTE:
        return DriveKind::Remote;
    case DRIVE_CDROM:
        return DriveKind::Cdrom;
    case DRIVE_RAMDISK:
        return DriveKind::Ramdisk;
    default:
        return DriveKind::Unknown;
    }
}

} // namespace

std::vector<Drive> DriveTable() {
    std::vector<Drive> table;
    for (const std::wstring& root : LogicalDriveRoots()) {
        Drive drive;
        drive.letter = root[0];
        // "C:\" gives the letter C and "C:". The root is never empty here, since the split below
        // stops at an empty piece.
        drive.hostDir = ToUtf8(root.substr(0, 2));
        drive.kind = GetDriveKind(root);
        table.push_back(drive);
    }
    return table;
}

// Each call makes a fresh table, so one a caller still holds does not change when drives come or
// go.
std::shared_ptr<const std::vector<Drive>> CurrentDriveTable() {
    return std::make_shared<const std::vector<Drive>>(DriveTable());
}

std::vector<std::wstring> LogicalDriveRoots() {
    std::vector<std::wstring> roots;
    // With no buffer the call returns the size needed, final zero included: 9 for C: and D:, where
    // the second call then returns 8.
    const DWORD size = ::GetLogicalDriveStringsW(0, nullptr);
    if (size == 0)
        return roots;
    std::wstring buffer(size, L'\0');
    const DWORD got = ::GetLogicalDriveStringsW(size, buffer.data());
    // "C:\<0>D:\<0><0>": one root per zero-terminated piece.
    for (size_t start = 0; start < got && buffer[start];) {
        const size_t end = buffer.find(L'\0', start);
        roots.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

DriveKind GetDriveKind(const std::wstring& root) {
    // Only a root names a drive; Windows answers a folder on it as no root directory
    // (Wine would answer the drive's kind).
    if (root.size() > 3)
        return DriveKind::NoRootDir;
    return KindOf(::GetDriveTypeW(root.c_str()));
}

// Counts what the calling user may still write, which a quota can make less than the disk's free
// space. On failure freeBytes keeps its old value.
bool GetFreeBytesAvailable(const std::wstring& root, uint64_t& freeBytes) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(win32::SystemPath(root).c_str(), &available, nullptr, nullptr))
        return false;
    freeBytes = available.QuadPart;
    return true;
}

} // namespace platform
