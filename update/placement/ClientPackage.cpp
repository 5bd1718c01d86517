#include "update/UpdateWorkflow.h"

#include "archive/UnzipToDirectory.h"
#include "net/CurrentDownload.h"
#include "net/RunProgress.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "sys/AppMessageBox.h"
#include "sys/InstallLocation.h"
#include "sys/Log.h"
#include "update/digests/ExtractionDigests.h"
#include "update/records/EngineRecordNames.h"

void UpdateWorkflow::DownloadClientPackage(int32_t number) {
    // A failed transfer leaves no archive; unpacking then finds nothing and the removal
    // logs its error, as it always has. A package that is not the signed one is never
    // unpacked.
    if (!FetchClientPackage(number) && (_packagePath.empty() || _signed.accepted))
        return;
    UnpackClientPackage();
}

bool UpdateWorkflow::FetchClientPackage(int32_t number) {
    _packageInstalled = false;
    _packagePath.clear();
    if (_resourceHost.empty()) {
        AppMessageBoxOk(kNotInHallMessage);
        return false;
    }
    const std::wstring archiveName = L"vornet_" + std::to_wstring(number) + L".zip";
    const std::wstring url = _resourceHost + archiveName;
    _packagePath = _installDir + archiveName;
    // The signed size, else the manifest's size in KiB until the host announces it.
    const uint64_t planned = _signed.accepted ? _signed.manifest.package.size
                             : _ver.fileSize > 0
                                 ? uint64_t{1024} * static_cast<uint32_t>(_ver.fileSize)
                                 : 0;
    RunBytes().Plan(planned, planned > 0 ? 0 : 1);
    const RunFile file(RunBytes(), planned);
    // A package that is not the signed one is never unpacked.
    if (_signed.accepted)
        return DownloadSignedPackage(url, _packagePath);
    ResumableDownload download;
    download.url = url;
    download.partPath = PackagePartPath();
    download.shownPath = _packagePath;
    download.expectedKiB = _ver.fileSize;
    download.mirrors = &_cdn;
    download.pieces = _config.PackagePieces;
    if (_transfer.DownloadResumable(download) != 0)
        return false;
    return PutPackageInPlace(download.partPath);
}

std::wstring UpdateWorkflow::PackagePartPath() const {
    // One name for every package number: a part left by a package the host no longer
    // offers is taken over (and restarted) by the next, never left behind.
    return _installDir + L"vornet.zip" + kPartSuffix;
}

bool UpdateWorkflow::PutPackageInPlace(const std::wstring& partPath) {
    if (platform::MoveFileReplacing(partPath, _packagePath))
        return true;
    LogText(L"cannot put the game package in place: " + _packagePath);
    platform::DeleteFile(partPath);
    return false;
}

void UpdateWorkflow::ReportUnpackFailure(const UnzipResult& unpacked) {
    LogText(L"the game package could not be unpacked: " + unpacked.problem);
    NoteFailure(L"the game package could not be unpacked: " + unpacked.problem);
    if (unpacked.outcome == UnzipOutcome::DoesNotFit)
        AppMessageBoxOk(kLowDiskSpaceMessage);
}

bool UpdateWorkflow::PackageCanBeUnpacked() {
    const UnzipResult survey = SurveyBeforeUnpacking(_packagePath, _installDir);
    if (survey.Extracted())
        return true;
    ReportUnpackFailure(survey);
    if (!platform::DeleteFile(_packagePath))
        LogText(L"remove zip file failed! errno = " + std::to_wstring(platform::GetLastError()));
    return false;
}

void UpdateWorkflow::UnpackClientPackage() {
    // Each file is digested as it is written, so the check that follows reads none of
    // them again unless it changed since; a signed release is checked by SHA-256.
    ExtractionDigests digests(_signed.accepted ? ExtractionDigests::Kind::Sha256
                                               : ExtractionDigests::Kind::Md5);
    digests.RefuseNames(
        [this](const std::wstring& name) { return NamesEngineRecord(name, _versionFileName); });
    _unpackedNames = ListedNames();
    digests.OnFileWritten([this](const std::wstring& name) { _unpackedNames.Add(name); });
    const UnzipResult unpacked = UnzipToDirectory(_packagePath, _installDir, &digests);
    _unpackedNames.Seal();
    for (const std::wstring& name : digests.Refused()) {
        LogText(L"not unpacked: the package's entry " + name +
                L" is named like one of the launcher's records");
        _recordEntries.insert(name);
    }
    _packageInstalled = unpacked.Extracted();
    if (!unpacked.Extracted())
        ReportUnpackFailure(unpacked);
    if (!platform::DeleteFile(CurrentDownload::GetPath()))
        LogText(L"remove zip file failed! errno = " + std::to_wstring(platform::GetLastError()));
}
