#pragma once
// The update engine: one run per launcher start, on the worker thread.
#include "archive/UnzipToDirectory.h"
#include "net/HostMirrors.h"
#include "net/HttpDownloader.h"
#include "sys/LauncherConfig.h"
#include "update/KeyValueMap.h"
#include "update/VersionInfo.h"
#include "update/lists/ListedNames.h"
#include "update/records/FileRecord.h"
#include "update/signed/SignedDigest.h"
#include "update/signed/SignedReleaseState.h"
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Shown when there is no resource host to fetch from (also at start-up, when the
// configuration names none).
inline constexpr const wchar_t* kNotInHallMessage =
    L"亲，这个是Lumivane微端下载工具，需要放在对应的平台游戏大厅里面才能正确的运行哦!";

class BodySizeLimit;
class FetchAhead;
struct ChunkedRun;
class PlacementThread;

class UpdateWorkflow {
public:
    explicit UpdateWorkflow(const LauncherConfig& config);
    ~UpdateWorkflow();

    void Run();

    // The outcome of Run, set before WM_UPDATE_FINISHED is posted and never changed
    // afterwards: succeeded when every file of the installed launch list is in place
    // and the run's list and manifest are committed; otherwise a short reason in
    // plain words for the player.
    bool Succeeded() const { return _succeeded; }
    const std::wstring& FailureReason() const { return _failureReason; }

    // The number of files the run checked against the launch list it committed, when
    // it succeeded and checked every one of them (0 otherwise): a caller's own check of
    // the installation right after the run would find the same.
    size_t FilesCheckedAgainstCommittedList() const { return _succeeded ? _listChecked : 0; }

    // With a release key: what the run authenticated (accepted) and checked.
    const SignedReleaseState& SignedRelease() const { return _signed; }

    // Bytes the chunk store sent in the run (chunks only).
    uint64_t ChunkBytesArrived() const { return _chunkBytesArrived; }

    // The chosen installation folder (ends with a backslash unless empty).
    const std::wstring& InstallDir() const { return _installDir; }

    // How long a run waits for another run of the same installation to end before it
    // gives up (kInstallLockWaitMs unless a test shortens it).
    void SetInstallLockWait(uint32_t ms) { _lockWaitMs = ms; }

    // A repair: every installed file is hashed at the start (the per-file record is not
    // trusted), and those that do not match the list are fetched again in the run.
    void SetRepair(bool repair) { _repair = repair; }
    // The files the run found missing or damaged at its start (list order); set before
    // WM_UPDATE_FINISHED is posted, like the outcome. In a run that succeeded they were
    // all fetched again.
    const std::vector<std::wstring>& FilesFoundBroken() const { return _foundBroken; }

    // Where the run keeps its temporary copy of a file it fetched or stages (name with or
    // without a leading backslash): in the temporary folder, under a name of this
    // installation's own.
    std::wstring TempPath(const std::wstring& name) const;

    // The steps, public for tests.
    KeyValueMap FindMissingLaunchFiles();
    VersionInfo ReadVersionManifest();
    // False when the list did not arrive whole and within its limits.
    bool FetchLaunchList();
    // FetchLaunchList, then QueueStaleFiles.
    void CompareLaunchLists(const std::wstring& installDir, std::wstring& outListPath,
                            bool& outSavedListFound);
    // Queues the entries of the fetched list that are new or changed against the saved
    // list, then the unchanged ones whose files are absent.
    void QueueStaleFiles(const std::wstring& installDir, std::wstring& outListPath,
                         bool& outSavedListFound);
    // Answers the listed paths whose files are absent or fail their MD5 text (those
    // that fail it are deleted).
    std::vector<std::wstring> VerifyLaunchFiles(const std::wstring& listPath);
    bool PopQueuedFile(std::wstring& path, std::wstring& md5);
    // Fetches every queued file; the paths that fail are kept for the commit. Small
    // files are put in place on a second thread while the next ones arrive; all are in
    // place (or reported) when it returns.
    void DownloadQueuedFiles();
    // True when the file is in place: fetched beside it under a temporary name and
    // moved there only when whole and matching its MD5 text.
    bool DownloadQueuedFile(const std::wstring& path, const std::wstring& md5);
    // FetchClientPackage, then UnpackClientPackage.
    void DownloadClientPackage(int32_t number);
    // Downloads the package into the installation folder; true when it arrived whole.
    bool FetchClientPackage(int32_t number);
    // Unpacks the fetched package over the installation and deletes it.
    void UnpackClientPackage();
    // Before anything is cleaned for the package: whether every entry can be read and
    // the files fit on the drive. When not, the run fails saying why and the package is
    // deleted.
    bool PackageCanBeUnpacked();
    // Where the package arrives, beside the installation, until it is whole.
    std::wstring PackagePartPath() const;

    // Name suffix of a single file while it is being fetched beside its place.
    static constexpr const wchar_t* kPartSuffix = L".varnoq-part";

private:
    std::wstring ChooseInstallDir() const;
    // Empties the streamed-data folder when the manifest's mainclient changed.
    void CleanStreamedData(const VersionInfo& ver);
    // After a full reinstall's files are in: what the game's data folder holds beyond the
    // list at listPath goes (the streamed data stays).
    void CleanForReinstall(const std::wstring& listPath);
    // Before anything is fetched: whether what the run will write fits on the
    // installation's drive; when not, the run fails saying how much room is missing.
    bool RoomForWhatIsFetched(bool usePackage);
    void BringInstallUpToDate();
    // The presence pass over the saved list at the start of a run (InstallSurvey.cpp):
    // each file looked up once and compared with the per-file record, the ones the
    // record does not vouch for hashed. True when a listed file is missing; damaged ones
    // are kept in _damagedAtStart. Its answers serve the comparison later in the run
    // until anything is deleted.
    bool SurveyInstalledFiles();
    // The per-file record for the saved list, after the run committed it; listDigest is
    // the saved list's MD5 when the caller knows it (else it is taken).
    void WriteRecordOfSavedList(const std::wstring& listDigest = L"");
    void ReportUnpackFailure(const UnzipResult& unpacked);
    bool PresentSinceStart(const std::wstring& path);
    void QueueAbsentFiles(const std::wstring& listPath);
    // Makes the fetched list the saved one; entries whose fetch failed keep what the
    // saved list said, as their installed copies are still the old ones.
    bool CommitLaunchList(const std::wstring& listPath);
    // Once the new release's files are in (RemovedFiles.cpp): removes what the previously
    // installed list named and the list at listPath does not, and gives files renamed
    // only in letter case the list's spelling.
    void RemoveFilesNoLongerListed(const std::wstring& listPath);
    // Before the first file of the list at listPath is put in place: records the names the
    // installed list lacks (IncomingNames.h).
    void RecordNamesAboutToBeInstalled(const std::wstring& listPath);
    void RemoveEmptyFoldersOf(const std::wstring& path);
    void TakeListSpelling(const std::wstring& path);
    // Records why the run fails; the first reason is the one the player is told.
    void NoteFailure(const std::wstring& reason);
    // A file another program holds: the player is told which and by whom, and to close
    // it; that reason comes before the count of files not installed.
    void NoteFileInUse(const std::wstring& path, const std::wstring& localPath);
    // What the player must do about a failed run, when the run found out (a full drive,
    // a folder in the way, a web page for the host's answer), else "". It replaces the
    // failure's consequence as the reason, and is shown in one message box per run.
    std::wstring CauseOfFailure() const;
    void TellCauseOfFailure();
    // Notes a web page where the host's file was expected, when the body in path is one.
    void NoteWebPage(const std::wstring& path);
    // The first obstacle in the place of a game file that failed (PlaceObstacle.h).
    void LookForObstacles(const std::vector<std::wstring>& failing);
    void Finish();
    // Signed releases (SignedRelease.cpp): with a release key, the manifest is used only
    // when AcceptSignedRelease authenticated it and both lists; downloads are checked
    // against their signed size and SHA-256 while they stream.
    bool AcceptSignedRelease();
    bool RefuseRelease(const std::wstring& why);
    bool FetchSignedFile(const std::wstring& url, const std::wstring& localPath,
                         const SignedDigest& digest, bool withProgress);
    bool DownloadSignedQueuedFile(const std::wstring& path, const std::wstring& url,
                                  const std::wstring& localPath);
    bool DownloadSignedPackage(const std::wstring& url, const std::wstring& archivePath);
    // A package or single file checked against its signed digest while it arrives in
    // partPath (continued from an earlier part where the host allows).
    bool FetchSignedPart(const std::wstring& url, const std::wstring& partPath,
                         const std::wstring& shownPath, const SignedDigest& digest, int pieces = 1);
    // Renames the whole package from partPath to _packagePath.
    bool PutPackageInPlace(const std::wstring& partPath);
    // The installed files against the signed list; answers those that do not match.
    std::vector<std::wstring> VerifySignedFiles();
    // Logs and answers true for a launch-list entry the engine must not touch: one that
    // could reach outside the installation, or one named like the engine's own records
    // (kept for the run's outcome: RefuseRecordEntries).
    bool SkipUnsafeEntry(const std::wstring& path);
    // Whether the engine may fetch, write, check or delete the file of a list path.
    bool IsInstallablePath(const std::wstring& path) const;
    // Fails the run naming the release's entries that were not installed because they
    // carry the name of one of the engine's records.
    void RefuseRecordEntries();
    // DownloadQueuedFile; with a placement thread, a small body is handed to it to be put
    // in place (true then means fetched and handed over). With a fetch ahead, the body
    // comes from it when it brought one, and the next queued file is fetched ahead.
    bool FetchQueuedFile(const std::wstring& path, const std::wstring& md5,
                         PlacementThread* placement, FetchAhead* ahead = nullptr);
    // The cdn or the mirror of it that answered last.
    std::wstring PreferredCdn() const;
    // The address of a queued file.
    std::wstring QueuedFileUrl(const std::wstring& path, const std::wstring& md5) const;
    // What the run plans to fetch of a queued file: the chunks to fetch of a file rebuilt
    // from chunks, else its size when a signed list gives it, else 0; and the queue's
    // sizes added to the run's plan.
    uint64_t PlannedSize(const std::wstring& path) const;
    uint64_t SignedSize(const std::wstring& path) const;
    void PlanQueuedFiles() const;
    // Starts fetching the next queued file ahead when it is one a fetch ahead may bring.
    void FetchNextAhead(FetchAhead& ahead) const;
    // Delta delivery (update/chunks/): with the manifest's launchindex, the queued files
    // the release indexes are planned before the first fetch (index fetched, seeds cut,
    // what is missing counted) and rebuilt from chunks; anything amiss falls back to the
    // whole file.
    void FetchChunkIndexList();
    void PlanChunkedFiles();
    // The files the installed list names and the fetched one does not (seeds).
    void ListDroppedFiles();
    // The bytes to fetch of a planned file (planned false for a file without a plan).
    uint64_t PlannedChunkBytes(const std::wstring& path, bool& planned) const;
    enum class ChunkedOutcome { NotPlanned, Placed, InUse, NotPlaced, FellBack };
    ChunkedOutcome FetchChunkedFile(const std::wstring& path, const std::wstring& md5,
                                    const std::wstring& localPath);
    // Reports the placement thread's failures so far as their fetch would have been, and
    // keeps their paths for the commit.
    void TakePlacementFailures(PlacementThread& placement);

    const LauncherConfig& _config;
    std::wstring _installDir;
    uint32_t _lockWaitMs;
    HttpDownloader _transfer;
    std::deque<std::pair<std::wstring, std::wstring>> _downloadQueue;
    std::wstring _newLaunchListPath;
    std::wstring _resourceHost;
    // The configuration's resource hosts (ResourceHost, separated by ';'): the manifest
    // and its signature come from the first that answers.
    HostMirrors _hosts;
    // The manifest's cdn and cdnmirrors: every later download comes from the first of
    // them that answers. _resourceHost is the cdn.
    HostMirrors _cdn;
    const std::wstring _launchListName = L"launchmd5.txt";
    const std::wstring _launchListFile = L"\\launchmd5.txt";
    const std::wstring _clientListFile = L"\\clientmd5.txt";
    std::wstring _versionFileName;
    std::wstring _versionFile;
    VersionInfo _ver;
    KeyValueMap _changedEntries;
    // Whether this run's launch list arrived; without it the manifest is not committed,
    // or the run's list change would be taken as applied.
    bool _launchListFetched = false;
    // The manifest's launchmd5 value when it is an MD5 digest (32 hexadecimal digits),
    // else empty. A fetched list with another digest arrived damaged or stale.
    std::wstring _launchListDigest;
    // The MD5 of the list this run fetched, when it was taken (lower-case hex).
    std::wstring _fetchedListDigest;
    // Whether this run's manifest arrived, why it cannot be used (empty when it can),
    // and the MD5 of its bytes (which package record belongs to it).
    bool _manifestFetched = false;
    // Whether this run's manifest gives the version of the launch list (launchmd5).
    bool _manifestNamesList = false;
    std::wstring _manifestProblem;
    std::wstring _manifestDigest;
    // The package's path in the installation folder while it is there.
    std::wstring _packagePath;
    // Whether the start's presence pass still holds, and the saved list's paths it
    // found absent.
    bool _presenceAtStart = false;
    std::set<std::wstring> _absentAtStart;
    // Listed files present at the start but not as the list says (fetched again), and
    // those known right then (by their stamps).
    std::set<std::wstring> _damagedAtStart;
    KnownFiles _knownAtStart;
    // Whether the saved list was there but told nothing (empty, unreadable, beyond its
    // limits): it counts as missing.
    bool _savedListDamaged = false;
    // Every listed file is hashed at the start and the list is fetched: a repair, or a
    // per-file or release record that is missing or damaged.
    bool _checkEveryFile = false;
    bool _repair = false;
    // The per-file record no longer describes the files (some were hashed at the start).
    bool _recordStale = false;
    // Distinct files the last VerifyLaunchFiles checked, and the same once that list was
    // committed whole.
    size_t _verifiedFiles = 0;
    size_t _listChecked = 0;
    // The files this run's package wrote: a reinstall's cleaning keeps them, as it kept
    // them when it ran before the package was unpacked.
    ListedNames _unpackedNames;
    // The paths the installed list names, once read in this run (RemovedFiles.cpp).
    ListedNames _installedNames;
    bool _installedNamesRead = false;
    // List lines and package entries of this run that name one of the engine's records.
    std::set<std::wstring> _recordEntries;
    // Queued files whose fetch failed in this run.
    std::set<std::wstring> _failedFetches;
    // Whether the package this run needed arrived and was unpacked.
    bool _packageInstalled = false;
    std::wstring _runFailure;
    // Why this run's list did not arrive, in the player's words, when it is known.
    std::wstring _listProblem;
    // A web page came where the host's manifest, list or a game file was expected.
    bool _webPageAnswered = false;
    std::wstring _obstacle;
    // The temporary folder took no file of this run (DescribeTemporaryFolderTrouble).
    std::wstring _temporaryFolderTrouble;
    bool _causeTold = false;
    // After a transfer into the temporary folder failed: whether the folder was the cause.
    bool TemporaryFolderFailed(int transferResult, const BodySizeLimit& limit);
    bool _succeeded = false;
    std::wstring _failureReason;
    std::vector<std::wstring> _foundBroken;
    SignedReleaseState _signed;
    // The manifest's launchindex and launchindexsize (size 0 when it names none), and
    // what the run knows of delta delivery once the list of indexes arrived.
    SignedDigest _chunkIndexListDigest;
    std::unique_ptr<ChunkedRun> _chunked;
    uint64_t _chunkBytesArrived = 0;

    friend class UpdateWorkflowTest;
};

// Worker-thread entry: runs the workflow once and returns 0.
unsigned WorkflowThreadProc(UpdateWorkflow* workflow);
