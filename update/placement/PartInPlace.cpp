/*
 * One replacing move does the work; when it fails, the error tells whether the part waits for
 * another attempt or is deleted.
 */
#include "update/placement/PartInPlace.h"

#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/FilesInUse.h"
#include "sys/Log.h"

PartPut PutPartInPlace(const std::wstring& partPath, const std::wstring& localPath) {
    if (platform::MoveFileReplacing(partPath, localPath))
        return PartPut::Placed;
    // Read straight after the move, before logging or another file call can replace it.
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
