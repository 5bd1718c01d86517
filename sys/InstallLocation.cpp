/*
 * Decides which folder the game is installed in and remembers it in the registry. FindInstallPlace
 * tries three sources in order: the recorded folder, an installation already on a fixed drive, and
 * a new folder on a drive with enough room. A folder is accepted only after a file could be
 * written into it, so the search itself may create folders and probe files. Data drives come
 * before the system drive when a new place is chosen.
 */
#include "sys/InstallLocation.h"

#include "platform/Drives.h"
#include "platform/Environment.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "sys/AppMessageBox.h"
#include "sys/AsciiLower.h"
#include "sys/ExistingInstall.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kBaseKey[] = L"Software\\PLOK\\Varnoq";
constexpr wchar_t kPathValue[] = L"Path";
// Room for 260 UTF-16 units, the closing zero included.
constexpr size_t kPathBufferBytes = 520;
constexpr uint64_t kRequiredFreeBytes = 4294967296ull; // 4 GiB
constexpr size_t kSystemRootMaxChars = 15;

// A drive whose free space cannot be read counts as having no room, the opposite of FitsOnDrive,
// so it is not picked for a new installation.
bool HasRoom(const std::wstring& root) {
    uint64_t freeBytes = 0;
    if (!platform::GetFreeBytesAvailable(root, freeBytes))
        return false;
    return freeBytes >= kRequiredFreeBytes;
}

bool IsFixedWithRoom(const std::wstring& root) {
    return platform::GetDriveKind(root) == platform::DriveKind::Fixed && HasRoom(root);
}

// The stored text of a REG_SZ/REG_EXPAND_SZ value: only a well-formed value (empty,
// or an even number of bytes ending in a zero character) counts.
std::wstring TextFromRegistryBytes(uint32_t type, const std::vector<uint8_t>& data) {
    if (type != platform::kRegSz && type != platform::kRegExpandSz)
        return L"";
    if (data.empty() || data.size() % 2 != 0)
        return L"";
    std::u16string units;
    // Joins two bytes into one unit, low byte first: 0x44 0x00 gives 0x0044, the letter D.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // With the last unit known to be zero, the find below cannot come back empty-handed.
    if (units.back() != u'\0')
        return L"";
    // The text ends at its first terminating zero.
    units.resize(units.find(u'\0'));
    return platform::FromUtf16(units);
}

} // namespace

const wchar_t* const kLowDiskSpaceMessage = L"亲,你的系统磁盘空间不足了，请删除一些空间哈.";

// The name serves as both the folder on the drive and the part of the registry key that tells
// installations apart.
std::wstring InstallFolderName(const std::wstring& configuredPath) {
    return configuredPath.empty() ? std::wstring(L"tovr") : configuredPath;
}

namespace {

// What the registry holds for the folder: nothing, a value that is no usable folder (not
// a well-formed text, or one without a drive's colon), or a folder.
struct InstallRecord {
    enum class Kind { None, Damaged, Folder } kind = Kind::None;
    std::wstring folder;
};

// A key that cannot be opened and a value that does not exist both give None, but only the first
// is logged. Other query failures leave an empty text, which has no colon and so counts as
// Damaged.
InstallRecord ReadInstallRecord(const std::wstring& folderName) {
    platform::RegistryKey key;
    const long opened = key.Open(GetRegistryKeyPath(folderName));
    if (opened != platform::kErrorSuccess) {
        LogText(L"read registry failed: error = " + std::to_wstring(opened));
        return {};
    }
    uint32_t type = platform::kRegNone;
    std::vector<uint8_t> data;
    const long queried = key.QueryValue(kPathValue, type, data, kPathBufferBytes);
    key.Close();
    if (queried == platform::kErrorFileNotFound)
        return {};
    const std::wstring path =
        queried == platform::kErrorSuccess ? TextFromRegistryBytes(type, data) : L"";
    // A damaged record keeps its text, so ReadInstallPath can return a text without a colon.
    if (path.find(L':') == std::wstring::npos)
        return {InstallRecord::Kind::Damaged, path};
    return {InstallRecord::Kind::Folder, path};
}

// The folder has to exist before the probe can be written, so the order matters. A folder made
// here stays even when the probe then fails.
bool TakesFiles(const std::wstring& folder) {
    return CreateDirectoryChain(folder) && ProveInstallFolder(folder);
}

std::wstring DescribeUnusableFolder(const std::wstring& folder) {
    // The length test guards the index and the cuts that follow. For "E:\tovr\" the drive kind is
    // asked for "E:\" and the message names "E:".
    if (folder.size() >= 3 && folder[1] == L':' &&
        platform::GetDriveKind(folder.substr(0, 3)) == platform::DriveKind::NoRootDir)
        return L"the recorded folder " + folder + L" is on drive " + folder.substr(0, 2) +
               L", which this computer does not have";
    return L"the recorded folder " + folder + L" cannot be written";
}

// The first folder on a fixed drive with room that takes files, data drives first, other
// than except; the message box of no room when no drive has any.
std::wstring ChooseNewInstallDir(const std::wstring& folderName, const std::wstring& except) {
    // The list holds only drives with room, so an empty one means a lack of space and brings the
    // message box. If there are candidates but none takes files, the result is also "", with log
    // lines and no box.
    const std::vector<std::wstring> candidates = InstallDriveCandidates(ListLogicalDrives());
    if (candidates.empty()) {
        AppMessageBoxOk(kLowDiskSpaceMessage);
        return L"";
    }
    const std::wstring skipped = ToLowerAscii(except);
    for (const std::wstring& root : candidates) {
        const std::wstring folder = root + folderName + L"\\";
        // The excepted folder has already failed the same test, so it is passed over before
        // anything is created in it again.
        if (ToLowerAscii(folder) != skipped && TakesFiles(folder))
            return folder;
        LogText(L"cannot install into " + folder);
    }
    return L"";
}

} // namespace

// An empty dir in the result means that no place was found. The problem text tells what was wrong
// with the record, and can be set whether or not another place was found.
InstallPlace FindInstallPlace(const std::wstring& configuredName) {
    const std::wstring folderName = InstallFolderName(configuredName);
    const InstallRecord record = ReadInstallRecord(folderName);
    InstallPlace place;
    if (record.kind == InstallRecord::Kind::Folder) {
        // The record stays when its folder works, whatever its drive's kind and room.
        if (TakesFiles(record.folder)) {
            // Nothing is written to the registry here, as the record already names this folder.
            place.dir = record.folder;
            return place;
        }
        place.problem = DescribeUnusableFolder(record.folder);
    } else if (record.kind == InstallRecord::Kind::Damaged) {
        place.problem = L"the registry record of the installation folder is damaged";
    }
    // Only a record that named a folder gives something to skip. The empty string used otherwise
    // matches no candidate, since each of those ends in a backslash.
    const std::wstring unusable =
        record.kind == InstallRecord::Kind::Folder ? record.folder : std::wstring();
    place.dir = FindExistingInstall(folderName, unusable);
    place.found = !place.dir.empty();
    if (!place.found)
        place.dir = ChooseNewInstallDir(folderName, unusable);
    // Returns before the write, so an unsuccessful search leaves the old record as it was.
    if (place.dir.empty())
        return place;
    // Recorded for found and new folders alike, so the next run can succeed at the first step. If
    // the key cannot be created the player is told, but the place is still returned and used.
    WriteInstallPath(place.dir, folderName);
    if (!place.problem.empty())
        LogText((place.found ? L"the game's installation found in "
                             : L"the game is installed anew in ") +
                place.dir + L": " + place.problem);
    return place;
}

// Has the same effects as FindInstallPlace: it may create folders, show a box and write the
// registry. ReadInstallPath is the one that only looks.
std::wstring GetInstallDir(const std::wstring& folderName) {
    return FindInstallPlace(folderName).dir;
}

// The folder is not tested, and the result is "" when there is no record. An empty folderName is
// not replaced by the default here, so pass the name InstallFolderName gives.
std::wstring ReadInstallPath(const std::wstring& folderName) {
    return ReadInstallRecord(folderName).folder;
}

void WriteInstallPath(const std::wstring& path, const std::wstring& folderName) {
    platform::RegistryKey key;
    const long created = key.Create(GetRegistryKeyPath(folderName));
    if (created != platform::kErrorSuccess) {
        LogText(L"write registry failed: error = " + std::to_wstring(created));
        AppMessageBoxOk(L"注册游戏失败,请确认您拥有相关权限.");
        return;
    }
    key.SetValue(kPathValue, platform::kRegSz, platform::RegistryTextBytes(path));
    key.Close();
}

// The default name uses the base key itself, and any other name a subkey of it, so several
// installations keep separate records. The comparison minds letter case.
std::wstring GetRegistryKeyPath(const std::wstring& folderName) {
    if (folderName == L"tovr")
        return kBaseKey;
    return std::wstring(kBaseKey) + L"\\" + folderName;
}

std::vector<std::wstring> ListLogicalDrives() {
    return platform::LogicalDriveRoots();
}

// With C: as the system drive and C:, D: and E: all fixed with room, the order is D:, E:, C:. The
// two passes ask opposite questions about the system drive, so no root is added twice by them.
std::vector<std::wstring> InstallDriveCandidates(const std::vector<std::wstring>& roots) {
    std::vector<std::wstring> candidates;
    for (const std::wstring& root : roots)
        if (IsSuitableDataDrive(root))
            candidates.push_back(root);
    // The system drive only after every other fixed drive with room.
    for (const std::wstring& root : roots)
        if (IsFixedWithRoom(root) && IsSystemDrive(root))
            candidates.push_back(root);
    return candidates;
}

// The first candidate is a data drive if there is one, and "" means that no fixed drive has room.
std::wstring ChooseInstallDrive(const std::vector<std::wstring>& roots) {
    const std::vector<std::wstring> candidates = InstallDriveCandidates(roots);
    return candidates.empty() ? std::wstring() : candidates.front();
}

bool IsSuitableDataDrive(const std::wstring& root) {
    return IsFixedWithRoom(root) && !IsSystemDrive(root);
}

// The variable is read once per process. If it is not set, the stored root stays empty, no listed
// drive equals it, and every fixed drive with room counts as a data drive.
bool IsSystemDrive(const std::wstring& root) {
    static std::once_flag once;
    // Never deleted, so the text stays valid until the process ends.
    static std::wstring* systemRoot = new std::wstring;
    std::call_once(once, [] {
        std::wstring drive;
        if (!platform::GetEnvironmentValue(L"SystemDrive", drive))
            return;
        *systemRoot = (drive + L"\\").substr(0, kSystemRootMaxChars);
        LogText(L"SystemDrive is " + *systemRoot);
    });
    // An exact comparison, letter case included: "C:" from the environment becomes "C:\" and
    // matches a root spelled just so.
    return root == *systemRoot;
}
