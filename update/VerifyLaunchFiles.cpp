#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "update/FileMd5.h"
#include "update/HostTextFile.h"

std::vector<std::wstring> UpdateWorkflow::VerifyLaunchFiles(const std::wstring& listPath) {
    // A signed release is checked against its SHA-256 list instead, which names the
    // same files (an authenticated MD5 list adds nothing).
    if (_signed.accepted)
        return VerifySignedFiles();
    std::vector<std::wstring> failing;
    KeyValueMap list;
    if (!listPath.empty())
        ReadHostTextFile(listPath, list, L':', kLaunchListLimits);
    for (const auto& [path, md5] : list) {
        if (SkipUnsafeEntry(path))
            continue;
        // A file whose fetch failed keeps its installed copy: it is the old version,
        // not a damaged one.
        if (_failedFetches.contains(path)) {
            failing.push_back(path);
            continue;
        }
        const std::wstring localPath = _installDir + path;
        std::wstring digest;
        switch (ComputeFileMd5(localPath, digest)) {
        case FileMd5Result::NotOpened:
            // Already counts as missing on the next start.
            failing.push_back(path);
            break;
        case FileMd5Result::ReadFailed:
            platform::DeleteFile(localPath);
            failing.push_back(path);
            break;
        case FileMd5Result::Computed:
            if (!Md5TextMatches(md5, digest)) {
                platform::DeleteFile(localPath);
                failing.push_back(path);
            }
            break;
        }
    }
    return failing;
}
