#pragma once
// The drive table. Default: C: = $HOME, fixed, the system drive. The setting
// VARNOQ_DRIVES adds or replaces drives: "LETTER=HOSTDIR:KIND[:FREE]" items separated
// by ';', KIND one of fixed, removable, remote, cdrom, ramdisk, FREE in bytes with an
// optional K, M, G or T suffix (otherwise read live with statvfs).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class DriveKind { Unknown, NoRootDir, Removable, Fixed, Remote, Cdrom, Ramdisk };

struct Drive {
    wchar_t letter = L'C'; // upper case
    std::string hostDir;   // host folder the drive stands for, no trailing '/'
    DriveKind kind = DriveKind::Fixed;
    std::optional<uint64_t> fixedFreeBytes; // from the setting, else statvfs
};

// The table in letter order (A: before C:), as the environment gives it now.
std::vector<Drive> DriveTable();

// The same table, shared: built again only when HOME or VARNOQ_DRIVES has changed
// since the last call, so mapping a path does not parse the setting each time.
std::shared_ptr<const std::vector<Drive>> CurrentDriveTable();

// "C:\", "D:\", ... in letter order (GetLogicalDriveStrings).
std::vector<std::wstring> LogicalDriveRoots();

// Kind of the drive of a root such as "D:\"; NoRootDir when there is no such drive.
DriveKind GetDriveKind(const std::wstring& root);

// Free bytes available to the user on the drive of root; false when unreadable.
bool GetFreeBytesAvailable(const std::wstring& root, uint64_t& freeBytes);

} // namespace platform
