#include "app/OldInstallCleanup.h"

#include "platform/Drives.h"
#include "platform/Environment.h"
#include "platform/Files.h"

#include <string>

namespace {

constexpr wchar_t kStartMenuFolder[] =
    L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\QuorviLumivane";

} // namespace

void CleanupOldInstallations() {
    const std::wstring profile = platform::GetProfileFolder();
    // Without a profile the locations below would land in the root folder.
    if (!profile.empty()) {
        const std::wstring startMenu = profile + kStartMenuFolder;
        platform::DeleteFile(profile + L"\\Desktop\\QuorviLumivane.lnk");
        platform::DeleteFile(profile + L"\\桌面\\QuorviLumivane.lnk");
        platform::DeleteFile(startMenu + L"\\QuorviLumivane.lnk");
        platform::DeleteFile(startMenu + L"\\卸载Lumivane.lnk");
        // Only when the two shortcuts were all it held.
        platform::RemoveDirectory(startMenu);
        platform::RemoveTree(profile + L"\\vetovr");
    }
    if (platform::GetDriveKind(L"D:\\") != platform::DriveKind::NoRootDir)
        platform::RemoveTree(L"D:\\tovr_Quorvi");
}
