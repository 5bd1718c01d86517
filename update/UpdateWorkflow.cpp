#include "update/UpdateWorkflow.h"

#include "net/BodyCheck.h"
#include "net/RunProgress.h"
#include "net/TransferPace.h"
#include "net/WebPageAnswer.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/FilesInUse.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "sys/AppMessageBox.h"
#include "sys/AsciiLower.h"
#include "sys/FileHelpers.h"
#include "sys/InstallLocation.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "sys/NotEnoughRoom.h"
#include "sys/TemporaryFolderTrouble.h"
#include "sys/WindowMessages.h"
#include "update/lists/LaunchListEntry.h"
#include "update/lists/ListedNames.h"
#include "update/manifest/HostTextFile.h"
#include "update/placement/FlushInstalledFiles.h"
#include "update/placement/PlaceObstacle.h"
#include "update/records/IncomingNames.h"
#include "update/records/InstallLock.h"
#include "update/records/PackageRecord.h"
#include "update/records/RunTempNames.h"
#include "update/chunks/ChunkedRun.h"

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

// "2 game files could not be installed: a, b"; a long list is cut after a few names.
std::wstring FailingFilesReason(const std::vector<std::wstring>& paths) {
    constexpr size_t kNamesShown = 3;
    std::wstring reason = std::to_wstring(paths.size()) +
                          (paths.size() == 1 ? L" game file" : L" game files") +
                          L" could not be installed: ";
    for (size_t i = 0; i < paths.size() && i < kNamesShown; ++i)
        reason += (i ? L", " : L"") + paths[i];
    if (paths.size() > kNamesShown)
        reason += L" and " + std::to_wstring(paths.size() - kNamesShown) + L" more";
    return reason;
}

// The first of the hosts a ResourceHost setting names.
std::wstring FirstHost(const std::wstring& list) {
    const std::vector<std::wstring> hosts = HostMirrors::SplitList(list);
    return hosts.empty() ? std::wstring() : hosts.front();
}

} // namespace

UpdateWorkflow::UpdateWorkflow(const LauncherConfig& config)
    : _config(config), _lockWaitMs(kInstallLockWaitMs),
      _resourceHost(FirstHost(config.ResourceHost)),
      _hosts(HostMirrors::SplitList(config.ResourceHost)), _versionFileName(config.VersionFileName),
      _versionFile(L"\\" + config.VersionFileName),
      _signed(SignedReleaseStateFor(config.ReleaseKey)) {
    // The configured limit until the page changes it; never paused at first.
    RunPace().Reset(config.MaxDownloadRate);
}

UpdateWorkflow::~UpdateWorkflow() = default;

std::wstring UpdateWorkflow::TempPath(const std::wstring& name) const {
    return RunTempPath(_installDir, name);
}

std::wstring UpdateWorkflow::ChooseInstallDir() const {
    if (_config.AllClient)
        return ExecutableFolder();
    const InstallPlace place = FindInstallPlace(_config.Path);
    // A game that goes anywhere but where it was is never a silent second copy: the
    // player hears where it goes and why.
    std::wstring told;
    if (place.dir.empty()) {
        const std::wstring programFolder = ExecutableFolder();
        told = L"The game is installed in the launcher's folder " + programFolder + L": " +
               (place.problem.empty() ? std::wstring(L"no drive has room for it")
                                      : place.problem + L", and no other folder takes files") +
               L".";
        LogText(told);
        AppMessageBoxOk(told);
        return programFolder;
    }
    if (!place.problem.empty() && !place.found) {
        told = L"The game is installed anew in " + place.dir + L": " + place.problem + L".";
        AppMessageBoxOk(told);
    }
    return place.dir;
}

void UpdateWorkflow::CleanStreamedData(const VersionInfo& ver) {
    if (!ver.mainClientChanged)
        return;
    // Files are deleted from here on, and the start's presence pass no longer holds.
    _presenceAtStart = false;
    DeleteDirectoryContents(_installDir + L"stepora_Data\\StreamingAssets\\", L"", L"");
}

void UpdateWorkflow::CleanForReinstall(const std::wstring& listPath) {
    _presenceAtStart = false;
    // Once the package is in: the game's data folder loses what neither the new list nor
    // the package names, except the streamed data and anything named like the manifest
    // (what the cleaning before the unpacking left, when it came first). The folder is
    // handed over without its closing backslash so that the paths built below it are
    // spelled like the keep text, with single backslashes.
    ListedNames listed;
    if (listed.Read(listPath, [this](const std::wstring& path) {
            return IsInstallablePath(path);
        }) != HostTextRead::Read)
        return;
    const std::wstring dataFolder = _installDir + L"stepora_Data";
    const std::wstring keepAssets = ToLowerAscii(dataFolder + L"\\StreamingAssets");
    const std::wstring keepManifest = ToLowerAscii(_versionFileName);
    DeleteDirectoryContentsExcept(dataFolder, [&](const std::wstring& fullPath, bool isFolder) {
        const std::wstring lowerPath = ToLowerAscii(fullPath);
        if (lowerPath.find(keepAssets) != std::wstring::npos ||
            lowerPath.find(keepManifest) != std::wstring::npos)
            return true;
        const std::wstring relative = fullPath.substr(_installDir.size());
        return !isFolder && (listed.MayName(relative) || _unpackedNames.MayName(relative));
    });
    for (const std::wstring& name : {std::wstring(L"stepora.exe"), _clientListFile.substr(1)})
        if (!listed.MayName(name) && !_unpackedNames.MayName(name))
            platform::DeleteFile(_installDir + name);
}

void UpdateWorkflow::NoteFailure(const std::wstring& reason) {
    LogText(L"update failure: " + reason);
    if (_runFailure.empty())
        _runFailure = reason;
}

std::wstring UpdateWorkflow::CauseOfFailure() const {
    if (!_temporaryFolderTrouble.empty())
        return _temporaryFolderTrouble;
    if (const std::optional<LocalWriteFailure> full = FirstFullDrive()) {
        // The lists of a signed release arrive in the temporary folder too.
        if (const auto inTemporary = FirstLocalWriteFailureUnder(GetTempDirectory());
            inTemporary && inTemporary->trouble == LocalWriteTrouble::DiskFull)
            return DescribeTemporaryFolderTrouble();
        // The package's entries are written relative to the installation folder.
        const bool named = full->path.find(L':') != std::wstring::npos;
        return NotEnoughRoomMessage(named ? full->path : _installDir, full->bytesMissing);
    }
    if (!_obstacle.empty())
        return _obstacle;
    if (_webPageAnswered)
        return kWebPageAnswerMessage;
    return L"";
}

void UpdateWorkflow::TellCauseOfFailure() {
    const std::wstring cause = CauseOfFailure();
    if (cause.empty())
        return;
    if (cause != _runFailure) {
        LogText(L"update failure: " + cause);
        _runFailure = cause;
    }
    if (!_causeTold)
        AppMessageBoxOk(L"The game could not be updated: " + cause + L".");
    _causeTold = true;
}

bool UpdateWorkflow::TemporaryFolderFailed(int transferResult, const BodySizeLimit& limit) {
    // A write error that is not the limit's cut is the folder's doing.
    if (transferResult != kTransferWriteError || limit.Exceeded())
        return false;
    _temporaryFolderTrouble = DescribeTemporaryFolderTrouble();
    LogText(_temporaryFolderTrouble);
    return true;
}

void UpdateWorkflow::NoteWebPage(const std::wstring& path) {
    if (LastBodyBeganAsWebPage() || FileLooksLikeWebPage(path)) {
        LogText(L"a web page came where the resource host was asked for " + path);
        _webPageAnswered = true;
    }
}

void UpdateWorkflow::LookForObstacles(const std::vector<std::wstring>& failing) {
    if (_obstacle.empty())
        _obstacle = DescribePlaceObstacle(_installDir, failing);
}

void UpdateWorkflow::NoteFileInUse(const std::wstring& path, const std::wstring& localPath) {
    NoteFailure(platform::FileInUseText(path, localPath));
}

void UpdateWorkflow::BringInstallUpToDate() {
    const bool anyMissing = SurveyInstalledFiles();
    VersionInfo ver = ReadVersionManifest();
    // Nothing is deleted or committed on the strength of a manifest that did not
    // arrive or cannot be used.
    if (!_manifestProblem.empty()) {
        NoteFailure(_manifestProblem);
        return;
    }
    if (!_manifestFetched) {
        NoteFailure(L"the resource host could not be reached");
        return;
    }
    // Without it the list would be taken unchecked, and a change of it never seen.
    if (!_manifestNamesList) {
        NoteFailure(L"the version manifest has no launchmd5 line (the version of the list of "
                    L"game files); nothing was changed");
        return;
    }
    if (_signed.key == ReleaseKeyState::None) {
        LogText(L"no release key: the release is not authenticated");
    } else if (!AcceptSignedRelease()) {
        // Nothing is deleted, fetched or committed.
        return;
    }

    const bool launchListAbsent =
        _savedListDamaged || platform::GetFileAttributes(_installDir + _launchListFile) ==
                                 platform::kInvalidFileAttributes;
    // Damaged files are fetched again in this run, and a check of every file (a repair, a
    // damaged record) fetches the list to check them against.
    bool needLaunchMd5 = ver.needLaunchMd5 || ver.launchFull || launchListAbsent ||
                         _checkEveryFile || !_damagedAtStart.empty();
    if (anyMissing) {
        ver.launchFull = true;
        needLaunchMd5 = true;
    }
    if (!needLaunchMd5) {
        if (!PackageRecordNames(_installDir, _manifestDigest, L""))
            CleanStreamedData(ver);
        LogText(L"if(ver.launchFull){ ended");
        // Files whose stamps changed without their content (touched, copied back) are
        // recorded again, so that the next start need not hash them.
        if (_recordStale)
            WriteRecordOfSavedList();
        return;
    }
    if (_resourceHost.empty()) {
        // The manifest names no base address (cdn): nothing can be fetched.
        AppMessageBoxOk(kNotInHallMessage);
        NoteFailure(L"the version manifest names no resource host (cdn)");
        return;
    }
    // The list and, for a full reinstall, the package arrive whole before anything is
    // deleted; what does not arrive deletes nothing.
    if (!FetchLaunchList()) {
        NoteFailure(_listProblem.empty()
                        ? L"the list of game files could not be fetched from the resource host"
                        : _listProblem);
        return;
    }
    const std::wstring listPath = _newLaunchListPath;
    // The folders of this manifest were cleaned and its package installed against this
    // list already: what still fails is fetched file by file instead of fetching the
    // package again.
    // The list's digest was taken once already when the manifest names it.
    const std::wstring listDigest =
        _fetchedListDigest.empty() ? ManifestDigest(listPath) : _fetchedListDigest;
    const bool packageInstalled = PackageRecordNames(_installDir, _manifestDigest, listDigest);
    if (packageInstalled)
        LogText(L"the package of this manifest and list is installed already; fetching single "
                L"files");
    const bool savedListFound =
        !_savedListDamaged && CanOpenForReading(_installDir + _launchListFile);
    const bool usePackage = (ver.launchFull || !savedListFound) && !packageInstalled;
    // What the run will fetch file by file is known before anything is fetched; the
    // streamed data, emptied first when mainclient changed, is fetched again with it.
    if (!usePackage) {
        if (!packageInstalled)
            CleanStreamedData(ver);
        std::wstring queuedListPath;
        bool found = false;
        if (savedListFound)
            QueueStaleFiles(_installDir, queuedListPath, found);
        else
            QueueAbsentFiles(listPath);
    }
    // What the run will write is known to fit before any byte of it is fetched.
    if (!RoomForWhatIsFetched(usePackage))
        return;
    if (usePackage && !FetchClientPackage(ver.mainMini)) {
        NoteFailure(L"the game package could not be downloaded");
        return;
    }
    // A package that arrived whole but cannot be unpacked here (an entry that cannot be
    // read, files that do not fit) deletes nothing either.
    if (usePackage && !PackageCanBeUnpacked())
        return;
    if (usePackage)
        CleanStreamedData(ver);
    LogText(L"if(ver.launchFull){ ended");

    // The new files first, each renamed over the old one once whole; what the release no
    // longer has goes only once they are in.
    RecordNamesAboutToBeInstalled(listPath);
    _failedFetches.clear();
    if (usePackage) {
        UnpackClientPackage();
        // Every file of the old release is still there, old or new: nothing is removed,
        // checked away or committed, and the next start installs the package again.
        if (!_packageInstalled) {
            // An entry that could not be created may have met a folder or a file in its
            // way, which no later run clears on its own: the player is told which.
            std::vector<std::wstring> listed;
            ForEachHostTextEntry(listPath, L':', kLaunchListLimits,
                                 [&listed](std::wstring&& path, std::wstring&&, uint32_t) {
                                     listed.push_back(std::move(path));
                                 });
            LookForObstacles(listed);
            return;
        }
        if (ver.launchFull)
            CleanForReinstall(listPath);
        WritePackageRecord(_installDir, _manifestDigest, listDigest);
    } else {
        DownloadQueuedFiles();
    }
    const std::vector<std::wstring> failing = VerifyLaunchFiles(listPath);
    RefuseRecordEntries();
    if (!failing.empty()) {
        LookForObstacles(failing);
        NoteFailure(FailingFilesReason(failing));
    }
    // A signed run that failed keeps the old list: the files it names are not all in place.
    if (_signed.accepted && !_runFailure.empty())
        return;
    RemoveFilesNoLongerListed(listPath);
    // What the list names is on the disk before the list is committed.
    FlushInstalledFiles(_installDir, listPath,
                        [this](const std::wstring& path, const std::wstring& md5) {
                            platform::FileStamp stamp;
                            return !platform::LookUpReadableFile(_installDir + path, stamp) ||
                                   !_knownAtStart.Matches(path, stamp, md5);
                        });
    if (!CommitLaunchList(listPath)) {
        NoteFailure(L"the installation folder could not be written");
        return;
    }
    ForgetIncomingNames(_installDir);
    if (failing.empty() && _failedFetches.empty())
        _listChecked = _verifiedFiles;
    // The committed list is the fetched one, whose digest was taken, unless fetches failed
    // (their entries kept what the saved list said).
    WriteRecordOfSavedList(_failedFetches.empty() ? _fetchedListDigest : L"");
}

void UpdateWorkflow::Finish() {
    _succeeded = _runFailure.empty();
    _failureReason = _runFailure;
    std::set<std::wstring> broken(_absentAtStart.begin(), _absentAtStart.end());
    broken.insert(_damagedAtStart.begin(), _damagedAtStart.end());
    _foundBroken.assign(broken.begin(), broken.end());
    if (_repair)
        LogText(L"repair: " + std::to_wstring(_foundBroken.size()) +
                L" file(s) found missing or damaged" +
                (_succeeded ? L", all fetched again" : L"; the run failed"));
    LogText(_succeeded ? L"update succeeded" : L"update failed: " + _failureReason);
    PostToLauncherWindow(WM_UPDATE_FINISHED, _succeeded ? 1 : 0, 0);
}

void UpdateWorkflow::Run() {
    LogText(L"begin workflow!");
    platform::CoInitializeMultithreaded();

    _runFailure.clear();
    _chunked.reset();
    _chunkBytesArrived = 0;
    RunBytes().Begin();
    _installedNamesRead = false;
    // A retry asks the configured host again: an earlier run's manifest that named no
    // cdn (a web page, a damaged one) must not leave it without one.
    _resourceHost = FirstHost(_config.ResourceHost);
    _listProblem.clear();
    _webPageAnswered = false;
    _obstacle.clear();
    _temporaryFolderTrouble.clear();
    _causeTold = false;
    ForgetLocalWriteFailures();
    _presenceAtStart = false;
    _absentAtStart.clear();
    _damagedAtStart.clear();
    _verifiedFiles = 0;
    _listChecked = 0;
    _installDir = ChooseInstallDir();
    if (_installDir.empty())
        NoteFailure(L"no installation folder could be chosen");
    // The run reads, writes and deletes below the installation only where no symbolic
    // link leads.
    platform::SetLinkFreeFolder(_installDir);
    // One run at a time per installation, for the whole run: a second one waits, then
    // gives up having changed nothing. A folder that takes no lock file (read-only) is
    // updated without one: its run fails where it would write anyway.
    platform::FileLock installLock;
    if (_runFailure.empty()) {
        installLock = LockInstall(_installDir, _lockWaitMs);
        if (installLock.WasHeldElsewhere())
            NoteFailure(kAnotherUpdateRunning);
        else if (!installLock)
            LogText(L"no lock file in the installation folder (error " +
                    std::to_wstring(platform::GetLastError()) + L"); updating without one");
    }
    if (!installLock.WasHeldElsewhere())
        BringInstallUpToDate();
    _presenceAtStart = false;
    // The game is started only when its files matched the signed list in this run.
    if (_signed.accepted && !_signed.filesVerified) {
        const std::vector<std::wstring> failing = VerifySignedFiles();
        if (!failing.empty()) {
            LookForObstacles(failing);
            NoteFailure(FailingFilesReason(failing));
        }
    }
    LogText(L"if(ver.needLaunchMd5){ ended");
    LogText(L"WaitForSingleObject _removeUpdatedFileThread ended");

    // The manifest is always the last file written, before the window learns the
    // outcome, so that a run told as succeeded has committed everything. A run that
    // failed keeps the old manifest, so the next start sees the same changes and tries
    // again.
    if (_runFailure.empty()) {
        if (!platform::CopyFile(TempPath(_versionFile), _installDir + _versionFile, false))
            NoteFailure(L"the installation folder could not be written");
    } else {
        LogText(L"the run failed; the installed manifest is kept");
    }
    if (!_runFailure.empty())
        TellCauseOfFailure();
    Finish();

    platform::SetLinkFreeFolder(L"");
    platform::CoUninitialize();
    LogText(L"end workflow!");
    _transfer.CloseConnections();
    ReleaseTransferLibrary();
}

unsigned WorkflowThreadProc(UpdateWorkflow* workflow) {
    workflow->Run();
    return 0;
}
