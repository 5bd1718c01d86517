#include "update/InstallCheck.h"

#include "update/FileMd5.h"
#include "update/HostTextFile.h"
#include "update/LaunchListEntry.h"

InstallCheckResult CheckInstalledLaunchFiles(const std::wstring& installDir) {
    InstallCheckResult result;
    KeyValueMap list;
    result.listFound = ReadHostTextFile(installDir + L"\\launchmd5.txt", list, L':',
                                        kLaunchListLimits) == HostTextRead::Read;
    for (const auto& [path, md5] : list) {
        if (!IsSafeLaunchPath(path))
            continue;
        ++result.checkedFiles;
        std::wstring digest;
        if (ComputeFileMd5(installDir + path, digest) != FileMd5Result::Computed ||
            !Md5TextMatches(md5, digest))
            result.failedPaths.push_back(path);
    }
    return result;
}
