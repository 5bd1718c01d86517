#include "update/UpdateWorkflow.h"

#include "net/RunProgress.h"
#include "platform/Files.h"
#include "sys/AppMessageBox.h"
#include "sys/FileHelpers.h"
#include "sys/LocalWriteFailure.h"
#include "sys/Log.h"
#include "update/digests/DigestRecord.h"
#include "update/digests/FileMd5.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/lists/LaunchListEntry.h"
#include "update/placement/PartInPlace.h"
#include "update/placement/PlacementThread.h"

#include <condition_variable>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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
    std::vector<std::pair<std::wstring, std::wstring>> files;
    std::wstring path;
    std::wstring md5;
    while (PopQueuedFile(path, md5))
        files.emplace_back(std::move(path), std::move(md5));
    std::vector<char> failed(files.size(), 0);
    std::vector<char> ended(files.size(), 0);
    std::vector<std::vector<std::wstring>> boxes(files.size());
    std::set<size_t> underWay;
    std::map<std::wstring, size_t> underWayByPath; // no path is under way twice at once
    std::condition_variable endedOne;
    size_t told = 0;
    size_t notFetched = 0;
    // The files are taken in list order as transfers come free and placed as they
    // arrive, in whatever order that is. Everything but the transfers themselves runs
    // one at a time, so the run's state and its log stay as for one file after another;
    // a file's failures are told once those of the files before it in the list were.
    _fetchingTogether = true;
    RunTogether(files.size(), static_cast<size_t>(_scheduler.MostUnderWay()), [&](size_t i) {
        std::unique_lock<std::mutex> lock(_fetchers);
        // A path listed twice (or one that may name the same file) ends with its later
        // entry: it waits for the earlier one.
        const std::wstring localPath = _installDir + files[i].first;
        endedOne.wait(lock, [&] {
            for (size_t earlier : underWay)
                if (earlier < i && NamesMayMeet(localPath, _installDir + files[earlier].first))
                    return false;
            return true;
        });
        underWay.insert(i);
        underWayByPath[files[i].first] = i;
        {
            const BoxesKeptForLater keep(boxes[i]);
            // A full drive takes no further file: the rest keep what the saved list says.
            if (FirstFullDrive()) {
                failed[i] = 1;
                ++notFetched;
            } else if (!FetchQueuedFile(files[i].first, files[i].second, &placement)) {
                failed[i] = 1;
            } else {
                // A body handed to the placement thread ends once it is in place, so
                // that its failure is told in its turn.
                const UnlockedForTransfer placing(*this);
                placement.WaitForName(localPath);
            }
        }
        for (const PlacementFailure& failure : placement.TakeFailures()) {
            const auto owner = underWayByPath.find(failure.path);
            const size_t of = owner == underWayByPath.end() ? i : owner->second;
            if (of < told) {
                ReportPlacementFailure(failure); // its turn has come already
                continue;
            }
            const BoxesKeptForLater keep(boxes[of]);
            ReportPlacementFailure(failure);
        }
        underWay.erase(i);
        underWayByPath.erase(files[i].first);
        ended[i] = 1;
        for (; told < files.size() && ended[told]; ++told)
            for (const std::wstring& box : boxes[told])
                AppMessageBoxOk(box);
        endedOne.notify_all();
    });
    _fetchingTogether = false;
    if (notFetched > 0)
        LogText(L"the drive is full; " + std::to_wstring(notFetched) +
                L" more queued file(s) are not fetched");
    placement.Finish();
    TakePlacementFailures(placement);
    for (size_t i = 0; i < files.size(); ++i)
        if (failed[i])
            _failedFetches.insert(files[i].first);
}

std::wstring UpdateWorkflow::PreferredCdn() const {
    return _cdn.Empty() ? _resourceHost : _cdn.Preferred();
}

std::wstring UpdateWorkflow::QueuedFileUrl(const std::wstring& path,
                                           const std::wstring& md5) const {
    // On the host that answered last: a file asks no host that is down.
    return AppendVersionQuery(PreferredCdn() + path, md5);
}

void UpdateWorkflow::TakePlacementFailures(PlacementThread& placement) {
    for (const PlacementFailure& failure : placement.TakeFailures())
        ReportPlacementFailure(failure);
}

void UpdateWorkflow::ReportPlacementFailure(const PlacementFailure& failure) {
    // A body that could not be written is a failed transfer, as when it streams; on a
    // full drive the run tells the cause once instead.
    if (failure.outcome == PlacementOutcome::WriteFailed && !FirstFullDrive())
        HttpDownloader::ReportFailure(kTransferWriteError, failure.effectiveUrl);
    if (failure.outcome == PlacementOutcome::WebPage)
        _webPageAnswered = true;
    if (failure.outcome == PlacementOutcome::InUse)
        NoteFileInUse(failure.path, _installDir + failure.path);
    _failedFetches.insert(failure.path);
}

bool UpdateWorkflow::DownloadQueuedFile(const std::wstring& path, const std::wstring& md5) {
    return FetchQueuedFile(path, md5, nullptr);
}

bool UpdateWorkflow::FetchQueuedFile(const std::wstring& path, const std::wstring& md5,
                                     PlacementThread* placement) {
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
    int code = 0;
    {
        const UnlockedForTransfer transferring(*this);
        code = _transfer.DownloadResumable(download);
    }
    if (code != 0)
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
