#include "update/records/ReleaseRecord.h"

#include "platform/Files.h"
#include "sys/Log.h"
#include "update/KeyValueMap.h"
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
    const std::wstring staged = GetTempDirectory() + kReleaseRecordFile;
    {
        platform::FileStream out = platform::OpenFile(staged, "wb");
        const std::string line = "release:" + std::to_string(release) + "\n";
        if (!out || std::fwrite(line.data(), 1, line.size(), out.get()) != line.size() ||
            std::fclose(out.release()) != 0)
            return false;
    }
    const bool copied = platform::CopyFile(staged, installDir + kReleaseRecordFile, false);
    platform::DeleteFile(staged);
    return copied;
}
