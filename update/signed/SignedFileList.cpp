#include "update/signed/SignedFileList.h"

#include "update/KeyValueMap.h"

bool ReadSignedFileList(const std::wstring& path, SignedFileList& list, std::wstring& problem) {
    list.clear();
    KeyValueMap lines;
    if (!ReadKeyValueFile(path, lines, L':')) {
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
