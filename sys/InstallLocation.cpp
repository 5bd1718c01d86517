/*
 * Finds the folder to install into and remembers it in the registry. A usable record decides the
 * folder; otherwise a drive is picked by kind and free space, and the new path is recorded and
 * created. GetInstallDir runs these steps and then tests the result by opening a file in it. The
 * registry key depends on the folder name, so different names keep separate records.
 */
#include "sys/InstallLocation.h"

#include "platform/Drives.h"
#include "platform/Environment.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "sys/AppMessageBox.h"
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
constexpr wchar_t kProbeFile[] = L"checkdirexist.text";
constexpr char kProbeText[] = "FileExist";
constexpr size_t kPathBufferBytes = 520;
constexpr uint64_t kRequiredFreeBytes = 4294967296ull; // 4 GiB
constexpr size_t kSystemRootMaxChars = 15;

bool HasRoom(const std::wstring& root) {
    uint64_t freeBytes = 0;
    // A drive whose free space cannot be read counts as full.
    if (!platform::GetFreeBytesAvailable(root, freeBytes))
        return false;
    return freeBytes >= kRequiredFreeBytes;
}

bool IsFixedWithRoom(const std::wstring& root) {
    // The kind is tested first, so free space is asked of fixed drives only.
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
    // Low byte first: the bytes 43 00 3A 00 00 00 become "C:" and a terminating zero.
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // Data that passed the size check holds at least one unit, so back() is valid; once this test
    // passes, the find below is certain to succeed.
    if (units.back() != u'\0')
        return L"";
    // The text ends at its first terminating zero.
    units.resize(units.find(u'\0'));
    return platform::FromUtf16(units);
}

} // namespace

const wchar_t* const kLowDiskSpaceMessage = L"亲,你的系统磁盘空间不足了，请删除一些空间哈.";

std::wstring InstallFolderName(const std::wstring& configuredPath) {
    return configuredPath.empty() ? std::wstring(L"tovr") : configuredPath;
}

std::wstring GetInstallDir(const std::wstring& folderName) {
    const std::wstring folder = ResolveInstallDir(InstallFolderName(folderName));
    if (folder.empty())
        return folder;
    // Proves that the folder takes files; the probe stays behind.
    platform::FileStream probe = platform::OpenFile(folder + kProbeFile, "w");
    if (!probe)
        return L"";
    // Writes the nine characters without their terminating zero. Only the opening decides the
    // outcome; the result of the write is not looked at.
    std::fwrite(kProbeText, 1, sizeof kProbeText - 1, probe.get());
    return folder;
}

std::wstring ResolveInstallDir(const std::wstring& folderName) {
    const std::wstring recorded = ReadInstallPath(folderName);
    // A record counts only with a colon in it, as in a path with a drive letter. An empty,
    // malformed or drive-less one leads to a new choice.
    if (!recorded.empty() && recorded.find(L':') != std::wstring::npos) {
        // The record stays even when its folder cannot be made (drive gone, no rights).
        if (CreateDirectoryChain(recorded))
            return recorded;
        return L"";
    }
    const std::wstring drive = ChooseInstallDrive(ListLogicalDrives());
    if (drive.empty()) {
        AppMessageBoxOk(kLowDiskSpaceMessage);
        return recorded;
    }
    // The trailing backslash is needed: GetInstallDir appends the probe's name directly to this
    // text.
    const std::wstring folder = drive + folderName + L"\\";
    // Recorded before it is created, so that a later call returns to this folder instead of
    // choosing a drive again. A failed creation is not noticed here but by GetInstallDir, whose
    // probe then cannot be opened.
    WriteInstallPath(folder, folderName);
    CreateDirectoryChain(folder);
    return folder;
}

std::wstring ReadInstallPath(const std::wstring& folderName) {
    platform::RegistryKey key;
    const long opened = key.Open(GetRegistryKeyPath(folderName));
    if (opened != platform::kErrorSuccess) {
        LogText(L"read registry failed: error = " + std::to_wstring(opened));
        return L"";
    }
    uint32_t type = platform::kRegNone;
    std::vector<uint8_t> data;
    std::wstring path;
    // A failed query, another value type and badly formed text all end as an empty path, which
    // ResolveInstallDir treats as no record.
    if (key.QueryValue(kPathValue, type, data, kPathBufferBytes) == platform::kErrorSuccess)
        path = TextFromRegistryBytes(type, data);
    key.Close();
    return path;
}

void WriteInstallPath(const std::wstring& path, const std::wstring& folderName) {
    platform::RegistryKey key;
    const long created = key.Create(GetRegistryKeyPath(folderName));
    // The caller is not told of this failure: ResolveInstallDir still creates and returns the
    // folder, only without a record of it.
    if (created != platform::kErrorSuccess) {
        LogText(L"write registry failed: error = " + std::to_wstring(created));
        AppMessageBoxOk(L"注册游戏失败,请确认您拥有相关权限.");
        return;
    }
    key.SetValue(kPathValue, platform::kRegSz, platform::RegistryTextBytes(path));
    key.Close();
}

std::wstring GetRegistryKeyPath(const std::wstring& folderName) {
    // The comparison is exact, so "tovr" uses the base key itself while "Tovr" gets a subkey of
    // its own.
    if (folderName == L"tovr")
        return kBaseKey;
    return std::wstring(kBaseKey) + L"\\" + folderName;
}

std::vector<std::wstring> ListLogicalDrives() {
    return platform::LogicalDriveRoots();
}

// The order of roots decides among equals. An empty result means that no fixed drive has enough
// room.
std::wstring ChooseInstallDrive(const std::vector<std::wstring>& roots) {
    for (const std::wstring& root : roots) {
        if (IsSuitableDataDrive(root))
            return root;
    }
    // The system drive only when no other fixed drive has room.
    for (const std::wstring& root : roots) {
        if (IsFixedWithRoom(root) && IsSystemDrive(root))
            return root;
    }
    return L"";
}

bool IsSuitableDataDrive(const std::wstring& root) {
    return IsFixedWithRoom(root) && !IsSystemDrive(root);
}

bool IsSystemDrive(const std::wstring& root) {
    static std::once_flag once;
    // Allocated once and not freed, so the text stays usable while static objects are being
    // destroyed.
    static std::wstring* systemRoot = new std::wstring;
    std::call_once(once, [] {
        std::wstring drive;
        // Without the variable the text stays empty and matches no real root, so every drive is
        // then treated as a data drive.
        if (!platform::GetEnvironmentValue(L"SystemDrive", drive))
            return;
        *systemRoot = (drive + L"\\").substr(0, kSystemRootMaxChars);
        LogText(L"SystemDrive is " + *systemRoot);
    });
    return root == *systemRoot;
}
