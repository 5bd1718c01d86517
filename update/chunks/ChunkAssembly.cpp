#include "update/chunks/ChunkAssembly.h"

#include "archive/casync/ChunkCodec.h"
#include "net/ResumeRecord.h"
#include "platform/Files.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

bool ReadAt(std::FILE* file, uint64_t offset, uint64_t size, std::string& bytes) {
    bytes.resize(size);
    return platform::SeekStream(file, offset) &&
           std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Whether bytes hold exactly the chunk (its SHA-256).
bool ChunkMatches(const casync::IndexChunk& chunk, const std::string& bytes) {
    return casync::ChunkDigest(bytes.data(), bytes.size()) == chunk.id;
}

} // namespace

ChunkAssembly::ChunkAssembly(const casync::BlobIndex& index, std::wstring partPath)
    : _index(index), _partPath(std::move(partPath)) {}

void ChunkAssembly::Plan(const ChunkSeeds& seeds) {
    _kept = 0;
    // An earlier attempt wrote chunks in order: those at the part's start that match are
    // kept. A part longer than the file is no such attempt's.
    if (platform::ReadOnlyFile part = platform::ReadOnlyFile::Open(_partPath);
        part && part.SizeAtOpen() <= _index.FileSize()) {
        std::string bytes;
        for (size_t i = 0; i < _index.chunks.size(); ++i) {
            bytes.resize(_index.ChunkSize(i));
            size_t filled = 0;
            while (filled < bytes.size()) {
                const int64_t read = part.Read(bytes.data() + filled, bytes.size() - filled);
                if (read <= 0)
                    break;
                filled += static_cast<size_t>(read);
            }
            if (filled != bytes.size() || !ChunkMatches(_index.chunks[i], bytes))
                break;
            ++_kept;
        }
    }
    _fetchOrder.clear();
    _bytesToFetch = 0;
    std::unordered_set<casync::ChunkId, ChunkIdHash> had;
    for (size_t i = 0; i < _index.chunks.size(); ++i) {
        const casync::ChunkId& id = _index.chunks[i].id;
        if (i < _kept || seeds.Find(id) || !had.insert(id).second)
            continue;
        _fetchOrder.push_back(i);
        _bytesToFetch += _index.ChunkSize(i);
    }
}

bool ChunkAssembly::Build(const ChunkSeeds& seeds, const FetchChunk& fetch,
                          const std::function<void(uint64_t)>& progress, std::wstring& problem) {
    _arrived = 0;
    _copied = 0;
    // What a whole-file download left with this part is no longer its content.
    platform::DeleteFile(ResumeRecordPath(_partPath));
    const uint64_t keptEnd = _index.ChunkStart(_kept);
    platform::FileStream part = platform::OpenFile(_partPath, _kept == 0 ? "wb" : "r+b");
    if (!part || !platform::SeekStream(part.get(), keptEnd)) {
        problem = L"the part " + _partPath + L" could not be written";
        return false;
    }
    // Chunks written in this run, for a chunk the file holds twice.
    std::unordered_map<casync::ChunkId, uint64_t, ChunkIdHash> written;
    platform::FileStream readBack;
    platform::FileStream seedFile;
    uint32_t seedOpen = UINT32_MAX;
    std::string bytes;
    uint64_t at = keptEnd;
    uint64_t fetchedBytes = 0;
    if (progress && _bytesToFetch > 0)
        progress(0);
    for (size_t i = _kept; i < _index.chunks.size(); ++i) {
        const casync::IndexChunk& chunk = _index.chunks[i];
        const casync::ChunkId& digest = chunk.id;
        const uint64_t size = _index.ChunkSize(i);
        bool have = false;
        if (const auto it = written.find(digest); it != written.end()) {
            if (!readBack)
                readBack = platform::OpenFile(_partPath, "rb");
            have = readBack && ReadAt(readBack.get(), it->second, size, bytes) &&
                   ChunkMatches(chunk, bytes);
        }
        if (const SeedPlace* seed = seeds.Find(digest); !have && seed && seed->size == size) {
            if (seedOpen != seed->file) {
                seedFile = platform::OpenFile(seeds.FilePath(seed->file), "rb");
                seedOpen = seed->file;
            }
            have = seedFile && ReadAt(seedFile.get(), seed->offset, size, bytes) &&
                   ChunkMatches(chunk, bytes);
        }
        if (have) {
            _copied += size;
        } else {
            uint64_t arrived = 0;
            const bool fetched = fetch(chunk, size, bytes, arrived, problem);
            _arrived += arrived;
            if (!fetched)
                return false;
            if (bytes.size() != size || !ChunkMatches(chunk, bytes)) {
                problem = L"a chunk from the store does not match its digest";
                return false;
            }
            fetchedBytes += size;
            if (progress)
                progress(fetchedBytes);
        }
        // Flushed chunk by chunk: a run killed on the way leaves whole chunks to keep.
        if (std::fwrite(bytes.data(), 1, bytes.size(), part.get()) != bytes.size() ||
            std::fflush(part.get()) != 0) {
            problem = L"the part " + _partPath + L" could not be written";
            return false;
        }
        written.try_emplace(digest, at);
        at += size;
    }
    if (std::fclose(part.release()) != 0) {
        problem = L"the part " + _partPath + L" could not be written";
        return false;
    }
    return true;
}
