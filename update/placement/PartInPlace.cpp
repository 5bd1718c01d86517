#include "update/placement/PartInPlace.h"

#include "net/ResumeRecord.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/FilesInUse.h"
#include "sys/Log.h"
#include "update/digests/FileMd5.h"

PartPut PutPartInPlace(const std::wstring& partPath, const std::wstring& localPath) {
    if (platform::MoveFileReplacing(partPath, localPath))
        return PartPut::Placed;
    const long error = platform::GetLastError();
    if (platform::IsFileInUseError(error, localPath)) {
        LogText(L"cannot put " + localPath + L" in place: in use by another program (error " +
                std::to_wstring(error) + L"); " + partPath + L" is kept");
        return PartPut::InUse;
    }
    LogText(L"cannot put " + localPath + L" in place (error " + std::to_wstring(error) + L")");
    platform::DeleteFile(partPath);
    return PartPut::Failed;
}

KeptPart PlaceKeptPart(const std::wstring& partPath, const std::wstring& localPath,
                       const std::wstring& md5) {
    if (platform::GetFileAttributes(partPath) != platform::kFileAttributeNormal)
        return KeptPart::NotKept;
    // A cut transfer's part goes on from where it was cut instead.
    if (ResumeRecord record; ReadResumeRecord(ResumeRecordPath(partPath), record))
        return KeptPart::NotKept;
    std::wstring digest;
    if (ComputeFileMd5(partPath, digest) != FileMd5Result::Computed || !Md5TextMatches(md5, digest))
        return KeptPart::NotKept;
    LogText(L"putting the part kept by an earlier run in place: " + localPath);
    switch (PutPartInPlace(partPath, localPath)) {
    case PartPut::Placed:
        return KeptPart::Placed;
    case PartPut::InUse:
        return KeptPart::InUse;
    case PartPut::Failed:
        break;
    }
    return KeptPart::NotKept;
}
