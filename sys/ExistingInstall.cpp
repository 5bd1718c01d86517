/*
 * Searches the fixed drives for a folder of the given name that holds one of two record files, and
 * proves by writing that it can still be used.
 */
#include "sys/ExistingInstall.h"

#include "platform/Drives.h"
#include "platform/Files.h"
#include "sys/AsciiLower.h"

#include <cstdio>

namespace {

constexpr wchar_t kProbeFile[] = L"checkdirexist.text";
constexpr char kProbeText[] = "FileExist";

bool IsFile(const std::wstring& path) {
    const uint32_t attributes = platform::GetFileAttributes(path);
    return attributes != platform::kInvalidFileAttributes &&
           (attributes & platform::kFileAttributeDirectory) == 0;
}

} // namespace

// The file name is appended directly, so folder must end in a backslash. An existing probe file is
// overwritten.
bool ProveInstallFolder(const std::wstring& folder) {
    platform::FileStream probe = platform::OpenFile(folder + kProbeFile, "w");
    if (!probe)
        return false;
    // The terminating zero is left out, so nine bytes are written.
    return std::fwrite(kProbeText, 1, sizeof kProbeText - 1, probe.get()) == sizeof kProbeText - 1;
}

std::wstring FindExistingInstall(const std::wstring& folderName, const std::wstring& except) {
    const std::wstring skipped = ToLowerAscii(except);
    const std::vector<std::wstring> roots = platform::LogicalDriveRoots();
    // The saved launch list marks an installation that a run completed; the probe alone
    // one that a run began.
    for (const wchar_t* record : {L"launchmd5.txt", kProbeFile}) {
        // The record is the outer loop, so a launch list on E: wins over a bare probe file on D:.
        for (const std::wstring& root : roots) {
            if (platform::GetDriveKind(root) != platform::DriveKind::Fixed)
                continue;
            const std::wstring folder = root + folderName + L"\\";
            // Matching except needs its trailing backslash too.
            if (ToLowerAscii(folder) == skipped || !IsFile(folder + record))
                continue;
            if (ProveInstallFolder(folder))
                return folder;
        }
    }
    return L"";
}
