#include "update/signed/SignedFileList.h"

#include "update/manifest/HostTextFile.h"

bool ReadSignedFileList(const std::wstring& path, SignedFileList& list, std::wstring& problem) {
    list.clear();
    // Read as the launch list is read (UTF-8 names, the same limits), so that both lists
    // name a file with the same text.
    KeyValueMap lines;
    if (ReadHostTextFile(path, lines, L':', kLaunchListLimits) != HostTextRead::Read) {
        problem = path;
        return false;
    }
    for (const auto& [file, value] : lines) {
        const size_t colon = value.find(L':');
        SignedDigest digest;
        if (colon == std::wstring::npos ||
            !ParseSha256Text(value.substr(0, colon), digest.sha256) ||
            !ParseByteCount(value.substr(colon + 1), digest.size)) {
            problem = file;
            list.clear();
            return false;
        }
        list.emplace(file, digest);
    }
    return true;
}
