#include "update/UpdateWorkflow.h"

#include "net/ResumeRecord.h"
#include "net/RunProgress.h"
#include "platform/Files.h"
#include "sys/FileHelpers.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "update/digests/DigestRecord.h"
#include "update/digests/FileMd5.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/lists/LaunchListEntry.h"
#include "update/placement/FetchAhead.h"
#include "update/placement/PartInPlace.h"
#include "update/placement/PlacementThread.h"

#include <optional>
#include <utility>

bool UpdateWorkflow::PopQueuedFile(std::wstring& path, std::wstring& md5) {
    if (_downloadQueue.empty()) {
        path.clear();
        md5.clear();
        return false;
    }
    path = std::move(_downloadQueue.front().first);
    md5 = std::move(_downloadQueue.front().second);
    _downloadQueue.pop_front();
    return true;
}

uint64_t UpdateWorkflow::PlannedSize(const std::wstring& path) const {
    bool chunked = false;
    const uint64_t chunkBytes = PlannedChunkBytes(path, chunked);
    return chunked ? chunkBytes : SignedSize(path);
}

uint64_t UpdateWorkflow::SignedSize(const std::wstring& path) const {
    if (!_signed.accepted)
        return 0;
    const auto it = _signed.files.find(path);
    return it == _signed.files.end() ? 0 : it->second.size;
}

void UpdateWorkflow::PlanQueuedFiles() const {
    uint64_t known = 0;
    size_t unknown = 0;
    for (const auto& [path, md5] : _downloadQueue) {
        // A file rebuilt from what the installation holds fetches nothing.
        bool chunked = false;
        if (PlannedChunkBytes(path, chunked) == 0 && chunked)
            continue;
        const uint64_t size = PlannedSize(path);
        known += size;
        unknown += size == 0 ? 1 : 0;
    }
    RunBytes().Plan(known, unknown);
}

void UpdateWorkflow::DownloadQueuedFiles() {
    PlanChunkedFiles();
    PlanQueuedFiles();
    PlacementThread placement;
    // A signed file is checked against its signed digest as it streams, never held.
    FetchAhead ahead;
    FetchAhead* const fetchAhead = _signed.accepted ? nullptr : &ahead;
    std::wstring path;
    std::wstring md5;
    while (PopQueuedFile(path, md5)) {
        if (!FetchQueuedFile(path, md5, &placement, fetchAhead))
            _failedFetches.insert(path);
        TakePlacementFailures(placement);
        // A full drive takes no further file: the rest keep what the saved list says.
        if (FirstFullDrive() && !_downloadQueue.empty()) {
            LogText(L"the drive is full; " + std::to_wstring(_downloadQueue.size()) +
                    L" more queued file(s) are not fetched");
            while (PopQueuedFile(path, md5))
                _failedFetches.insert(path);
        }
    }
    placement.Finish();
    TakePlacementFailures(placement);
}

std::wstring UpdateWorkflow::PreferredCdn() const {
    return _cdn.Empty() ? _resourceHost : _cdn.Preferred();
}

std::wstring UpdateWorkflow::QueuedFileUrl(const std::wstring& path,
                                           const std::wstring& md5) const {
    // On the host that answered last: the fetch ahead asks no host that is down.
    return AppendVersionQuery(PreferredCdn() + path, md5);
}

void UpdateWorkflow::FetchNextAhead(FetchAhead& ahead) const {
    if (_downloadQueue.empty() || _resourceHost.empty())
        return;
    const auto& [path, md5] = _downloadQueue.front();
    // Only what the file's own download may hold and the placement checks by its MD5.
    // A file rebuilt from chunks is not fetched whole.
    bool chunked = false;
    PlannedChunkBytes(path, chunked);
    if (IsInstallablePath(path) && IsMd5Text(md5) && !chunked)
        ahead.Start(QueuedFileUrl(path, md5));
}

void UpdateWorkflow::TakePlacementFailures(PlacementThread& placement) {
    for (const PlacementFailure& failure : placement.TakeFailures()) {
        // A body that could not be written is a failed transfer, as when it streams; on
        // a full drive the run tells the cause once instead.
        if (failure.outcome == PlacementOutcome::WriteFailed && !FirstFullDrive())
            HttpDownloader::ReportFailure(kTransferWriteError, failure.effectiveUrl);
        if (failure.outcome == PlacementOutcome::WebPage)
            _webPageAnswered = true;
        if (failure.outcome == PlacementOutcome::InUse)
            NoteFileInUse(failure.path, _installDir + failure.path);
        _failedFetches.insert(failure.path);
    }
}

bool UpdateWorkflow::DownloadQueuedFile(const std::wstring& path, const std::wstring& md5) {
    return FetchQueuedFile(path, md5, nullptr);
}

bool UpdateWorkflow::FetchQueuedFile(const std::wstring& path, const std::wstring& md5,
                                     PlacementThread* placement, FetchAhead* ahead) {
    // One file of the run's bytes, planned or not (a file fetched again after a check),
    // unless it is rebuilt from chunks the installation holds, fetching nothing.
    bool chunked = false;
    std::optional<RunFile> file;
    if (PlannedChunkBytes(path, chunked) > 0 || !chunked)
        file.emplace(RunBytes(), PlannedSize(path));
    if (SkipUnsafeEntry(path))
        return true;
    if (_resourceHost.empty()) {
        // The relative address would be taken for a host name of its own.
        LogText(L"no resource host; not downloading " + path);
        return false;
    }
    const std::wstring url = QueuedFileUrl(path, md5);
    const std::wstring localPath = _installDir + path;
    // Nothing of this file's (its place, its temporary names) is touched while a file
    // that may be the same one is still being put in place.
    if (placement)
        placement->WaitForName(localPath);
    switch (FetchChunkedFile(path, md5, localPath)) {
    case ChunkedOutcome::Placed:
        return true;
    case ChunkedOutcome::InUse:
    case ChunkedOutcome::NotPlaced:
        return false;
    case ChunkedOutcome::NotPlanned:
    case ChunkedOutcome::FellBack:
        break;
    }
    if (_signed.accepted) {
        const size_t slash = localPath.rfind(L'\\');
        CreateDirectoryChain(slash == std::wstring::npos ? L"" : localPath.substr(0, slash));
        LogText(L"Downloading " + localPath + L" from " + url);
        return DownloadSignedQueuedFile(path, url, localPath);
    }
    if (IsMd5Text(md5)) {
        const KeptPart kept = PlaceKeptPart(localPath + kPartSuffix, localPath, md5);
        if (kept == KeptPart::Placed)
            return true;
        if (kept == KeptPart::InUse) {
            NoteFileInUse(path, localPath);
            return false;
        }
    }
    LogText(L"Downloading " + localPath + L" from " + url);
    if (placement && ahead) {
        HeldFile held;
        // A file fetched ahead arrived beside the download before it; the next file then
        // goes by the first connection, and the one after beside it by the second.
        if (IsMd5Text(md5) && ahead->Take(url, held.body)) {
            HttpDownloader::ReportArrived(localPath, held.body.bytes.size());
            held.path = path;
            held.localPath = localPath;
            held.partPath = localPath + kPartSuffix;
            // As the file's own download of a held body does: no record of an earlier
            // part describes this body.
            const std::wstring recordPath = ResumeRecordPath(held.partPath);
            if (ResumeRecord earlier; ReadResumeRecord(recordPath, earlier))
                platform::DeleteFile(recordPath);
            held.md5 = md5;
            placement->Take(std::move(held));
            return true;
        }
        FetchNextAhead(*ahead);
    }
    // Fetched beside its place and put there only when whole and, where the list gives
    // an MD5, matching it (digested while it is written): a failed fetch leaves the
    // installed copy as it was, and a cut one its part to continue.
    const bool checked = IsMd5Text(md5);
    Md5BodyCheck digest(checked ? md5 : std::wstring());
    ResumableDownload download;
    download.url = url;
    download.partPath = localPath + kPartSuffix;
    download.shownPath = localPath;
    download.check = checked ? &digest : nullptr;
    download.makeFolder = true; // looked at only when the part cannot be made without it
    download.mirrors = &_cdn;
    HeldFile held;
    if (placement)
        download.hold = &held.body;
    if (_transfer.DownloadResumable(download) != 0)
        return false;
    if (held.body.held) {
        held.path = path;
        held.localPath = localPath;
        held.partPath = std::move(download.partPath);
        held.md5 = md5;
        placement->Take(std::move(held));
        return true;
    }
    uint8_t taken[platform::kMd5DigestSize];
    if (checked && (!digest.Finish(taken) || !Md5TextMatches(md5, Md5BodyCheck::HexText(taken)))) {
        LogText(L"fetched " + path + L" does not match its MD5 text; the installed copy is kept");
        NoteWebPage(download.partPath);
        platform::DeleteFile(download.partPath);
        return false;
    }
    if (const PartPut put = PutPartInPlace(download.partPath, localPath); put != PartPut::Placed) {
        if (put == PartPut::InUse)
            NoteFileInUse(path, localPath);
        return false;
    }
    // The checks after the fetches answer from this digest instead of reading the file.
    if (checked)
        RecordWrittenMd5(localPath, taken);
    return true;
}
