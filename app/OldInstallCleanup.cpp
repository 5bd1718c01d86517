#include "app/OldInstallCleanup.h"

#include "platform/Drives.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <string>

namespace {

constexpr wchar_t kStartMenuFolder[] =
    L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\QuorviLumivane";

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Whether removing tree would remove one of the folders in use (compared as the host
// paths they stand for, so spelling and letter case do not matter).
bool HoldsAFolderInUse(const std::wstring& tree, const std::vector<std::wstring>& foldersInUse) {
    const std::string treeHost = WithoutTrailingSlash(platform::ToHostPath(tree));
    if (treeHost.empty())
        return false;
    for (const std::wstring& folder : foldersInUse) {
        const std::string inUse = WithoutTrailingSlash(platform::ToHostPath(folder));
        if (!inUse.empty() && (inUse == treeHost || inUse.starts_with(treeHost + "/")))
            return true;
    }
    return false;
}

void RemoveTreeUnlessInUse(const std::wstring& tree,
                           const std::vector<std::wstring>& foldersInUse) {
    if (!HoldsAFolderInUse(tree, foldersInUse))
        platform::RemoveTree(tree);
}

} // namespace

void CleanupOldInstallations(const std::vector<std::wstring>& foldersInUse) {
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
        RemoveTreeUnlessInUse(profile + L"\\vetovr", foldersInUse);
    }
    if (platform::GetDriveKind(L"D:\\") != platform::DriveKind::NoRootDir)
        RemoveTreeUnlessInUse(L"D:\\tovr_Quorvi", foldersInUse);
}
