/*
 * A single flush of the file system holding the installation is tried first. Where that does not
 * succeed, the entries at listPath are walked: each one with a safe path that the caller confirms
 * writing is flushed, and its folder is noted for a second pass over the folders. A failed flush
 * is remembered in the result but stops nothing, so the rest still goes to disk.
 */
#include "update/placement/FlushInstalledFiles.h"

#include "platform/Files.h"
#include "sys/Log.h"
#include "update/lists/LaunchListEntry.h"
#include "update/manifest/HostTextFile.h"

#include <set>

bool FlushInstalledFiles(
    const std::wstring& installDir, const std::wstring& listPath,
    const std::function<bool(const std::wstring& path, const std::wstring& md5)>& wrote) {
    if (installDir.empty())
        return false;
    if (platform::FlushFileSystemOf(installDir)) {
        LogText(L"installed files flushed (file system of " + installDir + L")");
        return true;
    }
    bool flushed = true;
    size_t files = 0;
    std::set<std::wstring> folders{installDir};
    ForEachHostTextEntry(listPath, L':', kLaunchListLimits,
                         [&](std::wstring&& path, std::wstring&& md5, uint32_t) {
                             if (!IsSafeLaunchPath(path) || !wrote(path, md5))
                                 return;
                             const std::wstring full = installDir + path;
                             ++files;
                             if (!platform::FlushFileToDisk(full))
                                 flushed = false;
                             // The separator stays, so data\a.bin adds installDir plus data\, once
                             // however many files share it.
                             const size_t slash = full.find_last_of(L"\\/");
                             if (slash != std::wstring::npos)
                                 folders.insert(full.substr(0, slash + 1));
                         });
    for (const std::wstring& folder : folders)
        if (!platform::FlushFolderToDisk(folder))
            flushed = false;
    LogText(L"installed files flushed: " + std::to_wstring(files) + L" file(s)" +
            (flushed ? L"" : L", some could not be flushed"));
    return flushed;
}
