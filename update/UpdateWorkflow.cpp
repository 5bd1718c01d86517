#include "update/UpdateWorkflow.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "sys/AsciiLower.h"
#include "sys/FileHelpers.h"
#include "sys/InstallLocation.h"
#include "sys/Log.h"
#include "sys/WindowMessages.h"

namespace {

// The running executable's folder with its trailing backslash; empty when the path
// holds no backslash. The whole path is used: a fixed-size buffer would cut a long one
// and give a folder that is not the executable's.
std::wstring ExecutableFolder() {
    const std::wstring path = platform::GetModuleFileName();
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return L"";
    return path.substr(0, slash + 1);
}

} // namespace

UpdateWorkflow::UpdateWorkflow(const LauncherConfig& config)
    : _config(config), _resourceHost(config.ResourceHost), _versionFileName(config.VersionFileName),
      _versionFile(L"\\" + config.VersionFileName) {}

std::wstring UpdateWorkflow::ChooseInstallDir() const {
    if (_config.AllClient)
        return ExecutableFolder();
    std::wstring dir = GetInstallDir(_config.Path);
    if (dir.empty())
        return ExecutableFolder();
    return dir;
}

void UpdateWorkflow::CleanOutdatedFolders(const VersionInfo& ver) {
    if (ver.mainClientChanged)
        DeleteDirectoryContents(_installDir + L"stepora_Data\\StreamingAssets\\", L"", L"");
    if (!ver.launchFull)
        return;
    // A full reinstall keeps the game's streamed data and anything named like the
    // manifest. The folder is handed over without its closing backslash so that the
    // paths built below it are spelled like the keep text, with single backslashes.
    const std::wstring keepAssets = ToLowerAscii(_installDir + L"stepora_Data\\StreamingAssets");
    const std::wstring keepManifest = ToLowerAscii(_versionFileName);
    DeleteDirectoryContents(_installDir + L"stepora_Data", keepAssets, keepManifest);
    platform::DeleteFile(_installDir + L"stepora.exe");
    platform::DeleteFile(_installDir + _launchListFile);
    platform::DeleteFile(_installDir + _clientListFile);
}

void UpdateWorkflow::ApplyLaunchList(const VersionInfo& ver) {
    std::wstring listPath;
    bool savedListFound = false;
    CompareLaunchLists(_installDir, listPath, savedListFound);
    if (savedListFound && !ver.launchFull)
        DownloadQueuedFiles();
    else
        DownloadClientPackage(ver.mainMini);
    VerifyLaunchFiles(listPath);
    platform::CopyFile(listPath, _installDir + _launchListFile, false);
}

void UpdateWorkflow::Run() {
    LogText(L"begin workflow!");
    platform::CoInitializeMultithreaded();

    _installDir = ChooseInstallDir();
    const KeyValueMap missing = FindMissingLaunchFiles();
    VersionInfo ver = ReadVersionManifest();

    const bool launchListAbsent = platform::GetFileAttributes(_installDir + _launchListFile) ==
                                  platform::kInvalidFileAttributes;
    bool needLaunchMd5 = ver.needLaunchMd5 || ver.launchFull || launchListAbsent;
    if (!missing.empty()) {
        ver.launchFull = true;
        needLaunchMd5 = true;
    }

    CleanOutdatedFolders(ver);
    LogText(L"if(ver.launchFull){ ended");

    _launchListFetched = false;
    if (needLaunchMd5)
        ApplyLaunchList(ver);
    LogText(L"if(ver.needLaunchMd5){ ended");
    LogText(L"WaitForSingleObject _removeUpdatedFileThread ended");

    PostToLauncherWindow(WM_UPDATE_FINISHED, 0, 0);

    // The manifest is always the last file written. When the launch list this run had
    // to apply never arrived, the old manifest stays, so the next start tries again.
    if (!needLaunchMd5 || _launchListFetched)
        platform::CopyFile(GetTempDirectory() + _versionFile, _installDir + _versionFile, false);
    else
        LogText(L"launch list not fetched; the installed manifest is kept");

    platform::CoUninitialize();
    LogText(L"end workflow!");
    ReleaseTransferLibrary();
}

unsigned WorkflowThreadProc(UpdateWorkflow* workflow) {
    workflow->Run();
    return 0;
}
