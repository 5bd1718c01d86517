#include "update/lists/InstallCheck.h"

#include "update/lists/LaunchFileChecks.h"
#include "update/lists/LaunchListEntry.h"
#include "update/lists/ListTextHash.h"
#include "update/manifest/HostTextFile.h"
#include "update/records/EngineRecordNames.h"

#include <algorithm>
#include <functional>
#include <set>

InstallCheckResult CheckInstalledLaunchFiles(const std::wstring& installDir) {
    // Streamed, and the files looked at on two threads as the run's own check looks at
    // them (ListFileLookUps.h); the answers are taken in file order, so a path named on
    // several lines counts once, with its last line.
    InstallCheckResult result;
    std::set<std::wstring> failed;
    std::vector<uint64_t> checked;
    LaunchFileChecker checker(installDir);
    const HostTextRead read = LookUpListFilesInBatches<LaunchFileCheck>(
        installDir + L"\\launchmd5.txt", kLaunchListLimits,
        [](const std::wstring& path, const std::wstring&) {
            // The engine's records are no game files, whatever a list says.
            return IsSafeLaunchPath(path) && !NamesEngineRecord(path, L"");
        },
        std::ref(checker),
        [&](std::wstring&& path, std::wstring&&, bool looked, LaunchFileCheck&& answer) {
            if (!looked)
                return; // an unsafe entry names nothing of the installation
            checked.push_back(ListTextHash(path));
            if (answer.matches)
                failed.erase(path);
            else
                failed.insert(std::move(path));
        });
    result.listFound = read == HostTextRead::Read;
    if (!result.listFound)
        return result;
    std::sort(checked.begin(), checked.end());
    result.checkedFiles =
        static_cast<size_t>(std::unique(checked.begin(), checked.end()) - checked.begin());
    result.failedPaths.assign(failed.begin(), failed.end());
    return result;
}
