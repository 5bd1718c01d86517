/*
 * Worker threads and one taker pass chunks through a map keyed by job number. A worker claims the
 * next number under the mutex, fetches with the lock released and files the result, good or bad,
 * while TakeNext waits for the number whose turn it is. One condition variable wakes both sides: a
 * filed result lets the taker go on, and a taken one moves the window so that workers may start
 * more.
 */
#include "update/chunks/ChunkFetchers.h"

#include "archive/casync/ChunkCodec.h"
#include "platform/Text.h"

namespace {

// The room a stored chunk of size bytes may take: zstd's worst case, and some.
size_t StoredChunkLimit(uint64_t size) {
    // For 256 KiB this gives 262144 + 4096 + 4096 = 270336 bytes; the fixed part covers small
    // chunks, where a sixty-fourth is next to nothing.
    return static_cast<size_t>(size + size / 64 + 4096);
}

} // namespace

bool FetchStoreChunk(HttpDownloader& transfer, const std::wstring& storeBase,
                     const casync::IndexChunk& chunk, uint64_t size, std::string& bytes,
                     uint64_t& arrived, std::wstring& problem, const std::atomic<bool>* stop) {
    const std::wstring name = platform::FromUtf8(casync::ChunkStorePath(chunk.id));
    std::vector<char> stored;
    const bool fetched =
        transfer.FetchStoreObject(storeBase + name, StoredChunkLimit(size), stored, problem,
                                  stop) == HttpDownloader::StoreObject::Fetched;
    // Counted before the outcome is looked at, so a failed fetch still reports the bytes left in
    // the buffer.
    arrived = stored.size();
    if (!fetched) {
        problem = L"chunk " + name + L": " + problem;
        return false;
    }
    casync::ChunkDecode decoded =
        casync::DecodeChunk(std::string_view(stored.data(), stored.size()), chunk.id, size);
    if (!decoded.ok) {
        problem = L"chunk " + name + L" from the store: " + platform::FromUtf8(decoded.error);
        return false;
    }
    bytes = std::move(decoded.data);
    return true;
}

ChunkFetchers::ChunkFetchers(std::wstring storeBase, std::vector<ChunkJob> jobs)
    : _storeBase(std::move(storeBase)), _jobs(std::move(jobs)) {
    const size_t connections = std::min(kConnections, _jobs.size());
    for (size_t i = 0; i < connections; ++i)
        _transfers.push_back(std::make_unique<HttpDownloader>());
    for (const auto& transfer : _transfers) {
        auto thread = std::make_unique<platform::WorkerThread>();
        HttpDownloader* own = transfer.get();
        if (!thread->Create([this, own] { return Run(*own); }, false))
            break; // the threads made so far fetch everything
        _threads.push_back(std::move(thread));
    }
}

ChunkFetchers::~ChunkFetchers() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the mutex although it is atomic: otherwise a worker could test it, miss the
        // wake-up and then sleep on while Wait waits for it.
        _stop = true;
    }
    _changed.notify_all();
    for (auto& thread : _threads)
        thread->Wait();
}

unsigned ChunkFetchers::Run(HttpDownloader& transfer) {
    for (;;) {
        size_t job = 0;
        {
            std::unique_lock<std::mutex> lock(_mutex);
            _changed.wait(lock, [this] {
                // With nothing taken yet, jobs 0 to 15 may start; job 16 waits until job 0 has
                // been taken.
                return _stop ||
                       (_nextToStart < _jobs.size() && _nextToStart < _nextToTake + kWindow);
            });
            if (_stop)
                break;
            job = _nextToStart++;
        }
        Result result;
        result.ok = FetchStoreChunk(transfer, _storeBase, _jobs[job].chunk, _jobs[job].size,
                                    result.bytes, result.arrived, result.problem, &_stop);
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done[job] = std::move(result);
        }
        _changed.notify_all();
    }
    transfer.CloseConnections();
    return 0;
}

bool ChunkFetchers::NextIs(const casync::ChunkId& id) const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _nextToTake < _jobs.size() && _jobs[_nextToTake].chunk.id == id;
}

bool ChunkFetchers::TakeNext(std::string& bytes, uint64_t& arrived, std::wstring& problem) {
    std::unique_lock<std::mutex> lock(_mutex);
    if (_nextToTake >= _jobs.size() || _threads.empty()) {
        problem = L"no chunk fetch is under way";
        return false;
    }
    // A failed fetch is filed too, so this wait ends for a failure as well as for a chunk.
    _changed.wait(lock, [this] { return _done.count(_nextToTake) != 0; });
    Result result = std::move(_done[_nextToTake]);
    _done.erase(_nextToTake);
    ++_nextToTake;
    lock.unlock();
    _changed.notify_all();
    bytes = std::move(result.bytes);
    arrived = result.arrived;
    problem = std::move(result.problem);
    return result.ok;
}
