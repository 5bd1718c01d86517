#include "update/UpdateWorkflow.h"

#include "archive/UnzipToDirectory.h"
#include "net/CurrentDownload.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "sys/AppMessageBox.h"
#include "sys/InstallLocation.h"
#include "sys/Log.h"

void UpdateWorkflow::DownloadClientPackage(int32_t number) {
    if (_resourceHost.empty()) {
        AppMessageBoxOk(
            L"亲，这个是Lumivane微端下载工具，需要放在对应的平台游戏大厅里面才能正确的运行哦!");
        return;
    }
    const std::wstring archiveName = L"vornet_" + std::to_wstring(number) + L".zip";
    const std::wstring url = _resourceHost + archiveName;
    const std::wstring archivePath = _installDir + archiveName;
    if (_signed.accepted) {
        // A package that is not the signed one is never unpacked.
        if (!DownloadSignedPackage(url, archivePath))
            return;
        _packageInstalled = true;
    } else {
        _packageInstalled = _transfer.DownloadWithProgress(archivePath, url, _ver.fileSize) == 0;
    }
    const UnzipResult unpacked = UnzipToDirectory(archivePath, _installDir);
    if (!unpacked.Extracted()) {
        LogText(L"the game package could not be unpacked: " + unpacked.problem);
        // A package that arrived but could not be unpacked whole fails the run like one
        // that never arrived; a missing one is already told as such.
        if (_packageInstalled)
            NoteFailure(L"the game package could not be unpacked: " + unpacked.problem);
        _packageInstalled = false;
        if (unpacked.outcome == UnzipOutcome::DoesNotFit)
            AppMessageBoxOk(kLowDiskSpaceMessage);
    }
    if (!platform::DeleteFile(CurrentDownload::GetPath()))
        LogText(L"remove zip file failed! errno = " + std::to_wstring(platform::GetLastError()));
}
