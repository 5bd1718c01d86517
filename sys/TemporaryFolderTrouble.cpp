#include "sys/TemporaryFolderTrouble.h"

#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "sys/NotEnoughRoom.h"

std::wstring DescribeTemporaryFolderTrouble() {
    const std::wstring folder = GetTempDirectory();
    const std::wstring named = L"the temporary folder " + folder + L" (TMP)";
    const std::optional<LocalWriteFailure> failure = FirstLocalWriteFailureUnder(folder);
    if (failure && failure->trouble == LocalWriteTrouble::DiskFull)
        return named + L" is full" + RoomNeededText(failure->bytesMissing) +
               L"; free some space there or set TMP to another folder";
    return named + L" cannot be written; make it writable or set TMP to a folder that is";
}
