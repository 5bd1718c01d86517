/*
 * Cuts the large files of a publish into chunks stored under their own digests, so that equal
 * content is kept once, and writes for each file an index that names its chunks in order.
 * IndexGameFiles spreads the files over threads, takes over an earlier release's index where it
 * still holds, and otherwise has the shared FileIndexer read the file. Its result is the list text
 * that ties paths to indexes. PruneChunkStore goes the other way: from the lists of the releases
 * that stay it gathers the indexes and chunks in use, then removes the others.
 */
#include "ChunkStore.h"

#include "FileIo.h"
#include "PendingFile.h"
#include "SiteLayout.h"
#include "SiteState.h"
#include "StopRequest.h"

#include "archive/casync/BlobIndex.h"
#include "archive/casync/ChunkCodec.h"
#include "archive/casync/Chunker.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace fs = std::filesystem;

namespace publish {

namespace {

// An index of a 128 GiB file is 80 MiB; nothing a site holds comes near.
constexpr std::size_t kMaxIndexBytes = 128u << 20;

struct IndexEntry {
    std::string sha256;
    std::uint64_t size = 0;
};

// launchindex.txt's lines: path -> (index sha256, index size); bad lines are skipped.
std::map<std::string, IndexEntry> ParseIndexList(const std::string& text) {
    std::map<std::string, IndexEntry> entries;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Split from the right, so a path may itself hold colons: "a:b:DIGEST:120" gives the path
        // "a:b".
        const std::size_t second = line.rfind(':');
        if (second == std::string::npos || second == 0)
            continue;
        const std::size_t first = line.rfind(':', second - 1);
        if (first == std::string::npos || first == 0)
            continue;
        IndexEntry entry;
        entry.sha256 = line.substr(first + 1, second - first - 1);
        const std::string size = line.substr(second + 1);
        // At most 19 digits, since the largest such number still fits 64 bits and std::stoull
        // cannot throw. Of the digest only the length is checked here; a wrong one fails later in
        // ReadSiteIndex.
        if (entry.sha256.size() != 64 || size.empty() || size.size() > 19 ||
            size.find_first_not_of("0123456789") != std::string::npos)
            continue;
        entry.size = std::stoull(size);
        // A path listed twice keeps its last line.
        entries[line.substr(0, first)] = entry;
    }
    return entries;
}

// PruneChunkStore rebuilds this file name from the digest to tell which indexes are in use; the
// two must stay in step.
fs::path IndexPath(const fs::path& siteDir, const std::string& sha256) {
    return siteDir / kIndexFolder / (sha256 + ".caibx");
}

// PruneChunkStore expects the chunks one folder below the store, named ChunkIdHex plus ".cacnk"; a
// change of the layout has to reach it too.
fs::path ChunkPath(const fs::path& siteDir, const casync::ChunkId& id) {
    return siteDir / kStoreFolder / fs::path(casync::ChunkStorePath(id));
}

// Tells whether the name is there and nothing about the content behind it.
bool IsMissing(const fs::path& path) {
    return platform::GetHostEntry(path, false).kind == platform::HostEntryKind::Missing;
}

// Reads and checks an index file of the site: its bytes have the digest and size named.
bool ReadSiteIndex(const fs::path& siteDir, const IndexEntry& entry, casync::BlobIndex& index) {
    std::string bytes;
    if (!ReadSmallFile(IndexPath(siteDir, entry.sha256), kMaxIndexBytes, bytes) ||
        bytes.size() != entry.size || Sha256OfText(bytes) != entry.sha256)
        return false;
    casync::BlobIndexRead read = casync::ReadBlobIndex(bytes);
    if (!read.ok)
        return false;
    // Set only once every check has passed; on false the caller's index is as it was.
    index = std::move(read.index);
    return true;
}

// What an earlier release says of a file: its MD5 and its index.
struct EarlierRelease {
    std::map<std::string, std::string> md5s;
    std::map<std::string, IndexEntry> indexes;
};

// Writes bytes under a temporary name and renames it into place; no flush here: the
// publish flushes the whole file system before any list names what it wrote.
bool WriteSiteFile(const fs::path& target, const std::string& bytes, std::string& errorText) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    PendingFile file;
    if (!file.Create(target, errorText))
        return false;
    if (!file.Handle().WriteAll(bytes.data(), bytes.size())) {
        errorText = "cannot write " + file.TempPath().string() + ": " + platform::HostErrorText();
        return false;
    }
    return file.Commit(errorText);
}

// One object serves all worker threads. What belongs to a single file lives in Index's locals and
// the caller's tally; the threads share m_seen, which m_lock guards.
class FileIndexer {
public:
    FileIndexer(const fs::path& siteDir, bool write) : m_siteDir(siteDir), m_write(write) {}

    // The index of file's bytes, its chunks stored; false with errorText.
    bool Index(const GameFile& file, std::string& indexBytes, ChunkedRelease& tally,
               std::string& errorText) {
        FileHandle handle = FileHandle::OpenRead(file.hostPath);
        if (!handle.IsOpen()) {
            errorText = "cannot read " + file.hostPath.string() + ": " + platform::HostErrorText();
            return false;
        }
        // Made before the chunker, which takes its size limits from it, so that the cuts follow
        // the sizes this index carries.
        casync::BlobIndex index;
        casync::Chunker chunker(index.sizes);
        Md5Stream md5;
        std::vector<char> buffer(kIoBufferBytes);
        std::string chunk;
        chunk.reserve(index.sizes.max);
        std::uint64_t total = 0;
        for (;;) {
            const long long got = handle.Read(buffer.data(), buffer.size());
            if (got < 0) {
                errorText =
                    "cannot read " + file.hostPath.string() + ": " + platform::HostErrorText();
                return false;
            }
            if (got == 0)
                break;
            // Asked once per buffer, so a stop need not wait for the end of a large file.
            if (StopFlag()) {
                errorText = "interrupted";
                return false;
            }
            // The digest runs over the very bytes that are chunked, which saves a second read and
            // lets the check at the end speak for what was stored.
            md5.Update(buffer.data(), static_cast<std::size_t>(got));
            total += static_cast<std::uint64_t>(got);
            const auto* data = reinterpret_cast<const std::uint8_t*>(buffer.data());
            std::size_t at = 0;
            while (at < static_cast<std::size_t>(got)) {
                const std::size_t left = static_cast<std::size_t>(got) - at;
                // Scan gives the bytes up to the next cut, or kNoCut when the data ends first.
                // With 100 bytes read and a cut at 60, the first 60 complete the chunk and are
                // emitted; the other 40, without a cut, wait in chunk for the next read to go on.
                const std::size_t cut = chunker.Scan(data + at, left);
                const std::size_t take = cut == casync::Chunker::kNoCut ? left : cut;
                chunk.append(buffer.data() + at, take);
                at += take;
                if (cut != casync::Chunker::kNoCut && !Emit(chunk, index, tally, errorText))
                    return false;
            }
        }
        // The end of the file closes the last chunk. It is empty when a cut fell exactly there or
        // the file has no bytes, and then nothing is emitted.
        if (!chunk.empty() && !Emit(chunk, index, tally, errorText))
            return false;
        // The list will name file.md5, so an index of other bytes must not go with it. Chunks
        // stored up to here stay; a later prune removes those no kept release uses.
        if (total != file.size || md5.HexDigest() != file.md5) {
            errorText = file.hostPath.string() + " changed while it was being read; publish again";
            return false;
        }
        indexBytes = casync::WriteBlobIndex(index);
        return true;
    }

private:
    // Enters the finished chunk in the index, stores it if the site lacks it, and empties the
    // buffer for the next one.
    bool Emit(std::string& chunk, casync::BlobIndex& index, ChunkedRelease& tally,
              std::string& errorText) {
        casync::IndexChunk entry;
        entry.id = casync::ChunkDigest(chunk.data(), chunk.size());
        // The end is an offset in the file, not a length: chunks of 60 and 50 bytes end at 60 and
        // 110. FileSize() has to be read before the entry is added.
        entry.end = index.FileSize() + chunk.size();
        index.chunks.push_back(entry);
        const fs::path target = ChunkPath(m_siteDir, entry.id);
        // The disk is asked first, without the lock; m_seen then settles which thread takes a
        // missing chunk, so that it is encoded and counted once. In a dry run nothing reaches the
        // disk, and m_seen alone catches the repeats.
        bool fresh = IsMissing(target);
        if (fresh) {
            std::lock_guard lock(m_lock);
            fresh = m_seen.insert(casync::ChunkIdHex(entry.id)).second;
        }
        if (fresh) {
            std::string encoded;
            // Encoded even when nothing is written, because newChunkBytes counts encoded bytes and
            // a dry run should give the same figure.
            if (!casync::EncodeChunk(chunk.data(), chunk.size(), encoded, errorText))
                return false;
            if (m_write && !WriteSiteFile(target, encoded, errorText))
                return false;
            ++tally.newChunks;
            tally.newChunkBytes += encoded.size();
        }
        chunk.clear();
        return true;
    }

    // A reference: the path must outlive the indexer.
    const fs::path& m_siteDir;
    const bool m_write;
    std::mutex m_lock;
    std::unordered_set<std::string> m_seen; // chunks this publish stored (or would)
};

// The index an earlier release holds for this very file, when all of it is still in the
// site; empty otherwise.
std::string ReusableIndex(const fs::path& siteDir, const GameFile& file,
                          const std::vector<EarlierRelease>& earlier, IndexEntry& found) {
    // Releases are tried in the order given and the first that fits wins. found is set only then,
    // so a miss leaves the caller's entry empty.
    for (const EarlierRelease& release : earlier) {
        const auto md5 = release.md5s.find(file.listPath);
        const auto entry = release.indexes.find(file.listPath);
        if (md5 == release.md5s.end() || md5->second != file.md5 || entry == release.indexes.end())
            continue;
        casync::BlobIndex index;
        if (!ReadSiteIndex(siteDir, entry->second, index) || index.FileSize() != file.size)
            continue;
        // An intact index is not enough: if one of its chunks is gone, the file is indexed anew,
        // which stores what is lacking.
        const bool whole = std::all_of(index.chunks.begin(), index.chunks.end(),
                                       [&](const casync::IndexChunk& chunk) {
                                           return !IsMissing(ChunkPath(siteDir, chunk.id));
                                       });
        if (whole) {
            found = entry->second;
            return entry->second.sha256;
        }
    }
    return {};
}

} // namespace

// Adds to the counters in release but replaces its list. After a failure or a stop the list and
// indexedFiles are untouched, though the counters may have grown.
Outcome IndexGameFiles(const fs::path& siteDir, const std::vector<GameFile>& files,
                       const std::vector<fs::path>& earlierReleases, bool write,
                       ChunkedRelease& release) {
    std::vector<EarlierRelease> earlier;
    for (const fs::path& folder : earlierReleases) {
        std::string list, indexes;
        // Both lists are needed, the MD5s to recognise a file and the indexes to reuse; a release
        // lacking either is passed over and costs only speed.
        if (folder.empty() || !ReadSmallFile(folder / "launchmd5.txt", kMaxSiteListBytes, list) ||
            !ReadSmallFile(folder / kIndexListName, kMaxSiteListBytes, indexes))
            continue;
        earlier.push_back({ParseListText(list), ParseIndexList(indexes)});
    }
    std::vector<const GameFile*> large;
    for (const GameFile& file : files)
        if (file.size >= kIndexedFileBytes)
            large.push_back(&file);
    // One slot per large file, each written by the one thread that drew its number. That needs no
    // lock, and the list keeps the order of files whichever thread ends first.
    std::vector<IndexEntry> entries(large.size());
    FileIndexer indexer(siteDir, write);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    Outcome error;
    auto work = [&] {
        // Counted per thread and added up under the lock at the end, so the counters need no
        // locking during the work.
        ChunkedRelease tally;
        for (std::size_t i = next++; i < large.size() && !failed && !StopFlag(); i = next++) {
            const GameFile& file = *large[i];
            if (!ReusableIndex(siteDir, file, earlier, entries[i]).empty()) {
                ++tally.reusedIndexes;
                continue;
            }
            std::string bytes, errorText;
            bool ok = indexer.Index(file, bytes, tally, errorText);
            if (ok) {
                // Named by the digest of its own bytes, so files with the same content share one
                // index.
                entries[i] = {Sha256OfText(bytes), bytes.size()};
                const fs::path target = IndexPath(siteDir, entries[i].sha256);
                if (IsMissing(target)) {
                    tally.newIndexBytes += bytes.size();
                    ok = !write || WriteSiteFile(target, bytes, errorText);
                }
            }
            if (!ok) {
                std::lock_guard guard(lock);
                // Only the first failure is reported; the other threads see failed and take no
                // further file.
                if (!failed.exchange(true))
                    error = Outcome::Failed("varnoq-publish: cannot index " + file.listPath + ": " +
                                            errorText +
                                            "; the site serves the release it served before");
            }
        }
        std::lock_guard guard(lock);
        release.reusedIndexes += tally.reusedIndexes;
        release.newChunks += tally.newChunks;
        release.newChunkBytes += tally.newChunkBytes;
        release.newIndexBytes += tally.newIndexBytes;
    };
    // hardware_concurrency may return 0, which becomes 1. This thread works too, so the loop
    // starts at 1: with 8 threads allowed and 3 files, 2 are started.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads && t < large.size(); ++t)
        pool.emplace_back(work);
    work();
    for (auto& thread : pool)
        thread.join();
    // Looked at after the joins, when no thread can still write error. It comes before the stop
    // flag, so a file broken off midway is named in the message.
    if (failed)
        return error;
    if (StopFlag())
        return Outcome::Failed("varnoq-publish: interrupted; the site serves the release it "
                               "served before");
    release.indexedFiles = large.size();
    release.indexList.clear();
    for (std::size_t i = 0; i < large.size(); ++i)
        release.indexList += large[i]->listPath + ":" + entries[i].sha256 + ":" +
                             std::to_string(entries[i].size) + "\n";
    return Outcome::Success();
}

// Marks, then sweeps. Releases in going count as gone even while their folders still exist, so a
// dry run can ask before anything is removed. If what a kept release uses cannot be told, nothing
// is removed and the report says why.
Outcome PruneChunkStore(const fs::path& siteDir, const std::set<long long>& going, bool dryRun,
                        std::ostream& report) {
    const fs::path store = siteDir / kStoreFolder;
    const fs::path indexes = siteDir / kIndexFolder;
    std::error_code ec;
    if (!fs::is_directory(store, ec) && !fs::is_directory(indexes, ec))
        return Outcome::Success();
    // What the releases that stay use.
    std::unordered_set<std::string> usedIndexes, usedChunks;
    for (fs::directory_iterator it(siteDir / kReleasesFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const long long number = ReleaseNumberOfName(it->path().filename().string());
        if (number <= 0 || going.contains(number))
            continue;
        std::string text;
        const fs::path list = it->path() / kIndexListName;
        // A release without an index list uses no chunks. One whose list exists but cannot be read
        // is another matter: its chunks would look unused, so the prune ends there.
        if (IsMissing(list))
            continue;
        if (!ReadSmallFile(list, kMaxSiteListBytes, text)) {
            report << "prune: kept every chunk: " << list.string() << " cannot be read\n";
            return Outcome::Success();
        }
        for (const auto& [path, entry] : ParseIndexList(text)) {
            casync::BlobIndex index;
            if (!ReadSiteIndex(siteDir, entry, index)) {
                report << "prune: kept every chunk: the index of " << path << " in release "
                       << number << " is missing or damaged\n";
                return Outcome::Success();
            }
            usedIndexes.insert(entry.sha256 + ".caibx");
            for (const casync::IndexChunk& chunk : index.chunks)
                usedChunks.insert(casync::ChunkIdHex(chunk.id) + ".cacnk");
        }
    }
    // A listing broken off halfway would leave chunks of unseen releases unmarked, so this must be
    // checked before the sweep.
    if (ec)
        return Outcome::Failed("varnoq-publish: cannot list the releases of " + siteDir.string() +
                               ": " + ec.message());
    std::size_t removedIndexes = 0, removedChunks = 0;
    std::uint64_t removedBytes = 0;
    std::vector<fs::path> doomed, folders;
    // Only notes the file and its size. Removal waits until the folders have been walked, and a
    // dry run arrives at the same figures.
    auto removeFile = [&](const fs::path& path) {
        removedBytes += platform::GetHostEntry(path, false).size;
        doomed.push_back(path);
    };
    // From here a listing error merely ends the walk early and leaves files in place; a missing
    // folder counts as an empty one.
    ec.clear();
    for (fs::directory_iterator it(indexes, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Names with ".publish-" are swept as well and are never among the used ones; files with
        // any other name are left alone.
        const bool ours = name.ends_with(".caibx") || name.find(".publish-") != std::string::npos;
        if (ours && !usedIndexes.contains(name) && it->is_regular_file()) {
            removeFile(it->path());
            ++removedIndexes;
        }
    }
    ec.clear();
    for (fs::directory_iterator folder(store, ec), end; !ec && folder != end;
         folder.increment(ec)) {
        if (!folder->is_directory())
            continue;
        // Separate from ec, so that a chunk folder that cannot be listed does not end the walk
        // over the others.
        std::error_code inner;
        for (fs::directory_iterator it(folder->path(), inner), last; !inner && it != last;
             it.increment(inner)) {
            const std::string name = it->path().filename().string();
            const bool ours =
                name.ends_with(".cacnk") || name.find(".publish-") != std::string::npos;
            if (ours && !usedChunks.contains(name) && it->is_regular_file()) {
                removeFile(it->path());
                ++removedChunks;
            }
        }
        folders.push_back(folder->path());
    }
    if (!dryRun) {
        for (const fs::path& path : doomed)
            fs::remove(path, ec);
        // Folders the removed chunks leave empty go too.
        for (const fs::path& folder : folders)
            if (fs::is_empty(folder, ec))
                fs::remove(folder, ec);
    }
    // The kept figure counts distinct chunks the staying releases name; one shared by several
    // files counts once.
    report << "prune: " << (dryRun ? "would remove " : "removed ") << removedChunks
           << " chunks and " << removedIndexes << " indexes no kept release uses (" << removedBytes
           << " bytes); kept " << usedChunks.size() << " chunks\n";
    return Outcome::Success();
}

} // namespace publish
