// Delta delivery of queued files: a file the release indexes is rebuilt from the chunks
// the installation already holds (its old copy, the files the release dropped or
// renamed) and the chunks the store adds, then checked whole like any fetched file. Any
// trouble on the way falls back to fetching the whole file, once, and the log says why.
#include "update/UpdateWorkflow.h"

#include "archive/casync/ChunkCodec.h"
#include "net/CurrentDownload.h"
#include "net/RunProgress.h"
#include "net/TransferCallbacks.h"
#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "platform/Text.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "update/chunks/ChunkFetchers.h"
#include "update/chunks/ChunkSiteBase.h"
#include "update/chunks/ChunkedRun.h"
#include "update/digests/DigestRecord.h"
#include "update/digests/FileMd5.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/lists/LaunchListEntry.h"
#include "update/lists/ListedNames.h"
#include "update/manifest/HostTextFile.h"
#include "update/placement/PartInPlace.h"

#include <cstring>

namespace {

// An index list names one index a game file; a game of millions of files has a list of
// a few hundred MiB at most, like its launch list.
constexpr uint64_t kLargestIndexList = kLaunchListLimits.maxBytes;
// A blob index of a file of 64 GiB in chunks of 16 KiB on average.
constexpr uint64_t kLargestIndex = 256ull * 1024 * 1024;

// The size is compared first, which spares the digest for a body of the wrong length.
bool MatchesDigest(const std::vector<char>& bytes, const SignedDigest& expected) {
    if (bytes.size() != expected.size)
        return false;
    platform::Sha256Stream digest;
    digest.Update(bytes.data(), bytes.size());
    uint8_t taken[platform::kSha256Size];
    return digest.Finish(taken) && std::memcmp(taken, expected.sha256, sizeof taken) == 0;
}

struct WholeDigests {
    uint64_t size = 0;
    uint8_t md5[platform::kMd5DigestSize] = {};
    uint8_t sha256[platform::kSha256Size] = {};
};

// Takes both digests in one pass over the file. The size is added up from the bytes read, so
// digests must come in fresh; after false its content means nothing.
bool DigestWholeFile(const std::wstring& path, WholeDigests& digests) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return false;
    platform::Md5Stream md5;
    platform::Sha256Stream sha256;
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        const int64_t read = file.Read(buffer.data(), buffer.size());
        if (read < 0)
            return false;
        if (read == 0)
            break;
        md5.Update(buffer.data(), static_cast<size_t>(read));
        sha256.Update(buffer.data(), static_cast<size_t>(read));
        digests.size += static_cast<uint64_t>(read);
    }
    return md5.Finish(digests.md5) && sha256.Finish(digests.sha256);
}

} // namespace

// Leaves _chunked set only when the list was fetched, matched its digest and could be read; null
// means that no file is planned from chunks. The reset comes first, so plans and seeds of an
// earlier call do not outlive a failure. Each step runs only while problem is empty, and the first
// trouble is the one logged.
void UpdateWorkflow::FetchChunkIndexList() {
    _chunked.reset();
    if (_chunkIndexListDigest.size == 0 || _resourceHost.empty())
        return;
    const std::wstring url = AppendVersionQuery(PreferredCdn() + kChunkIndexListName,
                                                Sha256Text(_chunkIndexListDigest.sha256));
    std::vector<char> bytes;
    std::wstring problem;
    // Tested before the fetch, because this size is also the limit the fetch is given.
    if (_chunkIndexListDigest.size > kLargestIndexList)
        problem = L"it is larger than the limit";
    else if (_transfer.FetchStoreObject(url, _chunkIndexListDigest.size, bytes, problem) !=
             HttpDownloader::StoreObject::Fetched)
        problem = L"it could not be fetched: " + problem;
    else if (!MatchesDigest(bytes, _chunkIndexListDigest))
        problem = L"it does not match launchindex and launchindexsize of the manifest";
    const std::wstring localPath = TempPath(std::wstring(L"\\") + kChunkIndexListName);
    auto run = std::make_unique<ChunkedRun>();
    if (problem.empty()) {
        // ReadSignedFileList takes a path, so the checked bytes go through a temporary file.
        // Closing is part of the test, as buffered bytes may fail to be written only then;
        // release() hands the file over so that it is not closed twice.
        platform::FileStream out = platform::OpenFile(localPath, "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() ||
            std::fclose(out.release()) != 0)
            problem = L"it could not be written to the temporary folder";
        else if (!ReadSignedFileList(localPath, run->indexes, problem))
            problem = L"it is damaged: " + problem;
        // Reached whether or not the list could be written and read, so the temporary copy does
        // not stay behind.
        platform::DeleteFile(localPath);
    }
    if (!problem.empty()) {
        LogText(L"the list of chunk indexes (" + std::wstring(kChunkIndexListName) + L"): " +
                problem + L"; changed files are fetched whole");
        return;
    }
    LogText(std::to_wstring(run->indexes.size()) + L" game file(s) have a chunk index");
    _chunked = std::move(run);
}

// Collects the files the installed launch list names and the new one does not, as further seeds.
// Needs _chunked to be set.
void UpdateWorkflow::ListDroppedFiles() {
    if (_chunked->droppedListed)
        return;
    // Set before the work, so a new list that cannot be read is not tried again. Nothing is
    // collected then, since against an empty list every old file would look dropped.
    _chunked->droppedListed = true;
    ListedNames listed;
    if (listed.Read(_newLaunchListPath, [](const std::wstring&) { return true; }) !=
        HostTextRead::Read)
        return;
    ForEachHostTextEntry(_installDir + _launchListFile, L':', kLaunchListLimits,
                         [&](std::wstring&& path, std::wstring&&, uint32_t) {
                             if (IsInstallablePath(path) && !listed.MayName(path))
                                 _chunked->dropped.push_back(_installDir + path);
                         });
}

// Gives each queued file that has an index a plan: fetch and check the index, cut the seeds, then
// count what is still missing. A file with trouble on the way is skipped and gets no plan, without
// holding up the others.
void UpdateWorkflow::PlanChunkedFiles() {
    FetchChunkIndexList();
    if (!_chunked)
        return;
    size_t planned = 0;
    uint64_t toFetch = 0;
    uint64_t fileBytes = 0;
    for (const auto& [path, md5] : _downloadQueue) {
        // A path without an index, one that may not be installed, or one already planned from an
        // earlier entry of the queue is passed over.
        const auto entry = _chunked->indexes.find(path);
        if (entry == _chunked->indexes.end() || !IsInstallablePath(path) ||
            _chunked->plans.contains(path))
            continue;
        // An index is named by its own digest, the one the list of indexes gives for this path.
        const std::wstring url = ChunkSiteBase(PreferredCdn()) + L"index/" +
                                 Sha256Text(entry->second.sha256) + L".caibx";
        std::vector<char> bytes;
        std::wstring problem;
        ChunkedFilePlan plan;
        // As with the list, the size is held against the limit before it becomes the fetch's own
        // limit.
        if (entry->second.size > kLargestIndex)
            problem = L"its index is larger than the limit";
        else if (_transfer.FetchStoreObject(url, entry->second.size, bytes, problem) !=
                 HttpDownloader::StoreObject::Fetched)
            problem = L"its index " + url + L" could not be fetched: " + problem;
        else if (!MatchesDigest(bytes, entry->second))
            problem = L"its index does not match the list of chunk indexes";
        if (problem.empty()) {
            casync::BlobIndexRead read =
                casync::ReadBlobIndex(std::string_view(bytes.data(), bytes.size()));
            plan.index = std::move(read.index);
            // With a signed release, an index of the wrong total size is turned down here, before
            // any seed is cut or chunk fetched for it.
            const uint64_t signedSize = SignedSize(path);
            if (!read.ok)
                problem = L"its index is damaged: " + platform::FromUtf8(read.error);
            else if (_signed.accepted && plan.index.FileSize() != signedSize)
                problem = L"its index describes " + std::to_wstring(plan.index.FileSize()) +
                          L" bytes, the signed release " + std::to_wstring(signedSize);
        }
        if (!problem.empty()) {
            LogText(L"chunks of " + path + L": " + problem + L"; fetching the whole file instead");
            continue;
        }
        // Seeds cut for another index's chunk sizes find nothing for this one.
        if (!_chunked->seeds || !_chunked->seeds->CutLike(plan.index)) {
            _chunked->seeds = std::make_unique<ChunkSeeds>(plan.index.sizes);
            // The new seeds have not seen the dropped files yet; their list stays as it is and is
            // only cut again.
            _chunked->droppedCut = false;
        }
        // The old file first; the files the release dropped are cut only when a chunk is
        // still missing, and then once for all the files.
        _chunked->seeds->AddFile(_installDir + path);
        // The index must be at its final place in the map before the assembly is made, because the
        // assembly keeps a reference to it. The local plan ends with this turn of the loop, so a
        // reference into it would dangle.
        auto& kept = _chunked->plans[path];
        kept.index = std::move(plan.index);
        kept.assembly =
            std::make_unique<ChunkAssembly>(kept.index, _installDir + path + kPartSuffix);
        kept.assembly->Plan(*_chunked->seeds);
        // If the old copy and the part already cover the file, the dropped files are not read at
        // all. Once they are cut, later files with the same chunk sizes find them among the seeds
        // at their first Plan.
        if (kept.assembly->ChunksToFetch() > 0 && !_chunked->droppedCut) {
            _chunked->droppedCut = true;
            ListDroppedFiles();
            for (const std::wstring& dropped : _chunked->dropped)
                _chunked->seeds->AddFile(dropped);
            // Planned again because the first plan was made without the dropped files' chunks.
            kept.assembly->Plan(*_chunked->seeds);
        }
        ++planned;
        toFetch += kept.assembly->BytesToFetch();
        fileBytes += kept.index.FileSize();
        LogText(L"chunks of " + path + L": " + std::to_wstring(kept.index.chunks.size()) +
                L" in all, " + std::to_wstring(kept.assembly->ChunksKept()) +
                L" already in its part, " + std::to_wstring(kept.assembly->ChunksToFetch()) +
                L" to fetch (" + std::to_wstring(kept.assembly->BytesToFetch()) + L" bytes)");
    }
    if (planned)
        LogText(std::to_wstring(planned) + L" file(s) of " + std::to_wstring(fileBytes) +
                L" bytes are rebuilt from chunks, " + std::to_wstring(toFetch) +
                L" bytes of them fetched");
}

// The flag tells a plan with nothing to fetch from no plan at all, as both return 0.
uint64_t UpdateWorkflow::PlannedChunkBytes(const std::wstring& path, bool& planned) const {
    planned = false;
    if (!_chunked)
        return 0;
    const auto it = _chunked->plans.find(path);
    if (it == _chunked->plans.end())
        return 0;
    planned = true;
    return it->second.assembly->BytesToFetch();
}

// Rebuilds one planned file in its part, checks the whole of it and puts it in place. NotPlanned
// means nothing was touched; FellBack means the part was deleted and the plan is used up, so a
// second call for the path gives NotPlanned. InUse and NotPlaced mean the rebuilt file passed its
// checks but could not be put in place.
UpdateWorkflow::ChunkedOutcome UpdateWorkflow::FetchChunkedFile(const std::wstring& path,
                                                                const std::wstring& md5,
                                                                const std::wstring& localPath) {
    if (!_chunked)
        return ChunkedOutcome::NotPlanned;
    const auto it = _chunked->plans.find(path);
    if (it == _chunked->plans.end())
        return ChunkedOutcome::NotPlanned;
    // Planned once: a fall back fetches the whole file, never the chunks again.
    // Taken out whole: the plan's assembly refers to its index where it lies.
    auto node = _chunked->plans.extract(it);
    ChunkedFilePlan& plan = node.mapped();
    // Must name the same file as the part path the plan was made with, _installDir + path +
    // kPartSuffix: Build writes there, while the checks and the placing below use this one.
    const std::wstring partPath = localPath + kPartSuffix;
    // A file new to the installation may be the first of its folder.
    if (const size_t slash = localPath.rfind(L'\\'); slash != std::wstring::npos)
        CreateDirectoryChain(localPath.substr(0, slash));
    const uint64_t toFetch = plan.assembly->BytesToFetch();
    CurrentDownload::SetPath(localPath);
    const std::wstring store = ChunkSiteBase(PreferredCdn()) + L"store/";
    // The chunks the plan found missing come on several connections ahead of their
    // turn; one that is wanted out of turn (a seed that changed since it was cut) on the
    // run's own connection.
    std::vector<ChunkJob> jobs;
    // The jobs keep the order of FetchOrder, since the fetchers hand out results strictly in the
    // order given and Build asks in that same order.
    for (const size_t i : plan.assembly->FetchOrder())
        jobs.push_back({plan.index.chunks[i], plan.index.ChunkSize(i)});
    // Fetching begins here, before Build runs. On leaving the function the destructor stops what
    // is still under way, so a failed Build does not leave threads behind.
    ChunkFetchers fetchers(store, std::move(jobs));
    const FetchChunk fetch = [this, &store, &fetchers](const casync::IndexChunk& chunk,
                                                       uint64_t size, std::string& bytes,
                                                       uint64_t& arrived, std::wstring& problem) {
        // Asking and then taking needs no common lock, because this thread is the only one that
        // takes. A chunk whose fetch failed counts as taken too and is not asked for again here.
        if (fetchers.NextIs(chunk.id))
            return fetchers.TakeNext(bytes, arrived, problem);
        return FetchStoreChunk(_transfer, store, chunk, size, bytes, arrived, problem);
    };
    std::wstring problem;
    const bool built = plan.assembly->Build(
        *_chunked->seeds, fetch,
        [toFetch](uint64_t fetched) {
            // The total is the bytes to fetch, not the file's size, so chunks kept or copied do
            // not move the progress.
            PostProgress(nullptr, static_cast<int64_t>(toFetch), static_cast<int64_t>(fetched), 0,
                         0);
        },
        problem);
    // Added before the outcome is looked at: bytes of a failed rebuild came from the host as well.
    _chunkBytesArrived += plan.assembly->BytesArrived();
    WholeDigests whole;
    if (built) {
        // Stays null when the accepted release does not list the path, and the file is then
        // refused below.
        const SignedDigest* expected = nullptr;
        if (_signed.accepted)
            if (const auto signedFile = _signed.files.find(path); signedFile != _signed.files.end())
                expected = &signedFile->second;
        // Read back from the disk, so the check covers the part as it lies there, with the chunks
        // an earlier attempt left in it. The MD5 is compared only when the queue's text has the
        // form of one; the signed size and SHA-256 only when a signed release was accepted.
        if (!DigestWholeFile(partPath, whole))
            problem = L"the rebuilt file could not be read back";
        else if (IsMd5Text(md5) && !Md5TextMatches(md5, Md5BodyCheck::HexText(whole.md5)))
            problem = L"the rebuilt file does not match its MD5 text";
        else if (_signed.accepted &&
                 (!expected || expected->size != whole.size ||
                  std::memcmp(expected->sha256, whole.sha256, sizeof whole.sha256) != 0))
            problem = L"the rebuilt file does not match the signed release";
    }
    // Either Build failed and gave its reason, or it succeeded and one of the checks above set
    // one.
    if (!built || !problem.empty()) {
        // The whole file comes next, into a part of its own.
        platform::DeleteFile(partPath);
        LogText(L"chunks of " + path + L": " + problem + L"; fetching the whole file instead");
        return ChunkedOutcome::FellBack;
    }
    LogText(L"rebuilt " + localPath + L" from chunks: " +
            std::to_wstring(plan.assembly->BytesArrived()) + L" bytes fetched, " +
            std::to_wstring(plan.assembly->BytesCopied()) + L" bytes reused");
    // Comes after the checks, so the installed file is not replaced by a part that failed them.
    if (const PartPut put = PutPartInPlace(partPath, localPath); put != PartPut::Placed) {
        if (put == PartPut::InUse)
            NoteFileInUse(path, localPath);
        return put == PartPut::InUse ? ChunkedOutcome::InUse : ChunkedOutcome::NotPlaced;
    }
    // Recorded only once the file is in place, so a part that could not be placed leaves no
    // record. The digests are those just taken from its bytes; the SHA-256 is noted only under an
    // accepted signed release.
    RecordWrittenMd5(localPath, whole.md5);
    if (_signed.accepted)
        RecordWrittenSha256(localPath, whole.sha256);
    return ChunkedOutcome::Placed;
}
