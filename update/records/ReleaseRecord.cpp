#include "update/records/ReleaseRecord.h"

#include "platform/Files.h"
#include "sys/Log.h"
#include "update/KeyValueMap.h"
#include "update/records/RecordFile.h"
#include "update/signed/SignedDigest.h"

#include <string>

const wchar_t* const kReleaseRecordFile = L"\\varnoq-release.txt";

int64_t ReadAcceptedRelease(const std::wstring& installDir) {
    KeyValueMap record;
    ReadKeyValueFile(installDir + kReleaseRecordFile, record, L':');
    uint64_t release = 0;
    if (const auto it = record.find(L"release");
        it == record.end() || !ParseByteCount(it->second, release))
        return 0;
    return static_cast<int64_t>(release);
}

bool RecordAcceptedRelease(const std::wstring& installDir, int64_t release) {
    return WriteRecordWhole(installDir + kReleaseRecordFile,
                            "release:" + std::to_string(release) + "\n");
}
