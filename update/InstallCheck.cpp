/*
 * Streams the installed launch list, hashes the file of each entry whose path passes
 * IsSafeLaunchPath, and reports the paths whose digest differs or cannot be computed.
 */
#include "update/InstallCheck.h"

#include "update/FileMd5.h"
#include "update/HostTextFile.h"
#include "update/LaunchListEntry.h"
#include "update/ListTextHash.h"

#include <algorithm>
#include <set>

InstallCheckResult CheckInstalledLaunchFiles(const std::wstring& installDir) {
    // Streamed: a path named on several lines counts once, with its last line.
    InstallCheckResult result;
    std::set<std::wstring> failed;
    std::vector<uint64_t> checked;
    const HostTextRead read = ForEachHostTextEntry(
        installDir + L"\\launchmd5.txt", L':', kLaunchListLimits,
        [&](std::wstring&& path, std::wstring&& md5, uint32_t) {
            if (!IsSafeLaunchPath(path))
                return;
            checked.push_back(ListTextHash(path));
            std::wstring digest;
            if (ComputeFileMd5(installDir + path, digest) != FileMd5Result::Computed ||
                !Md5TextMatches(md5, digest))
                failed.insert(std::move(path));
            else
                failed.erase(path);
        });
    // A read stopped by a limit or an error counts as not found too: what was gathered so far is
    // dropped, and Complete() is false.
    result.listFound = read == HostTextRead::Read;
    if (!result.listFound)
        return result;
    // std::unique only drops equal neighbours, so the hashes are sorted first: 7, 3, 7 becomes 3,
    // 7, 7 and counts as 2.
    std::sort(checked.begin(), checked.end());
    result.checkedFiles =
        static_cast<size_t>(std::unique(checked.begin(), checked.end()) - checked.begin());
    result.failedPaths.assign(failed.begin(), failed.end());
    return result;
}
