/*
 * Reads and writes a release number as a "release:" line. Manifest and record go through the same
 * reader, where 0 stands for no usable number.
 */
#include "update/records/ReleaseRecord.h"

#include "platform/Files.h"
#include "sys/Log.h"
#include "update/KeyValueMap.h"
#include "update/records/RecordFile.h"
#include "update/signed/SignedDigest.h"

#include <string>

const wchar_t* const kReleaseRecordFile = L"\\varnoq-release.txt";

int64_t ReleaseNamedBy(const std::wstring& manifestPath) {
    KeyValueMap record;
    ReadKeyValueFile(manifestPath, record, L':');
    uint64_t release = 0;
    // Larger numbers are refused, as the cast below would make them negative.
    if (const auto it = record.find(L"release");
        it == record.end() || !ParseByteCount(it->second, release) || release > INT64_MAX)
        return 0;
    return static_cast<int64_t>(release);
}

int64_t ReadAcceptedRelease(const std::wstring& installDir) {
    return ReleaseNamedBy(installDir + kReleaseRecordFile);
}

// Tells a missing record from a bad one, which both read as 0. A record saying "release:0" counts
// as damaged too.
bool ReleaseRecordDamaged(const std::wstring& installDir) {
    const std::wstring path = installDir + kReleaseRecordFile;
    return platform::GetFileAttributes(path) != platform::kInvalidFileAttributes &&
           ReleaseNamedBy(path) <= 0;
}

bool RecordAcceptedRelease(const std::wstring& installDir, int64_t release) {
    return WriteRecordWhole(installDir + kReleaseRecordFile,
                            "release:" + std::to_string(release) + "\n");
}
