#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "update/FileMd5.h"

std::vector<std::wstring> UpdateWorkflow::VerifyLaunchFiles(const std::wstring& listPath) {
    // A signed release is checked against its SHA-256 list instead, which names the
    // same files (an authenticated MD5 list adds nothing).
    if (_signed.accepted)
        return VerifySignedFiles();
    std::vector<std::wstring> failing;
    KeyValueMap list;
    if (!listPath.empty())
        ReadKeyValueFile(listPath, list, L':');
    for (const auto& [path, md5] : list) {
        if (SkipUnsafeEntry(path))
            continue;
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
