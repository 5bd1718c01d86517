#pragma once
// The chunks a file lacks, fetched from the store on several connections at once and
// ahead of the chunk being written, so that a far host's round trips overlap instead of
// adding up. Results are taken in the order the chunks were given; at most a bounded
// number of fetched chunks wait in memory for their turn.
#include "archive/casync/BlobIndex.h"
#include "net/HttpDownloader.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One chunk fetched from the store at storeBase ("<site>/store/"), unpacked and checked
// against its size and digest; arrived counts the bytes the host sent. False with a
// reason for the log.
bool FetchStoreChunk(HttpDownloader& transfer, const std::wstring& storeBase,
                     const casync::IndexChunk& chunk, uint64_t size, std::string& bytes,
                     uint64_t& arrived, std::wstring& problem,
                     const std::atomic<bool>* stop = nullptr);

struct ChunkJob {
    casync::IndexChunk chunk;
    uint64_t size = 0;
};

class ChunkFetchers {
public:
    static constexpr size_t kConnections = 6;
    // Fetched chunks held at most, waiting for the one before them (256 KiB each at most
    // with the usual chunk sizes).
    static constexpr size_t kWindow = 16;

    ChunkFetchers(std::wstring storeBase, std::vector<ChunkJob> jobs);
    ~ChunkFetchers(); // stops the fetches under way and waits for the connections' ends
    ChunkFetchers(const ChunkFetchers&) = delete;
    ChunkFetchers& operator=(const ChunkFetchers&) = delete;

    // Whether the next chunk to be taken is this one.
    bool NextIs(const casync::ChunkId& id) const;
    // Waits for the next chunk in order; as FetchStoreChunk.
    bool TakeNext(std::string& bytes, uint64_t& arrived, std::wstring& problem);

private:
    struct Result {
        bool ok = false;
        std::string bytes;
        uint64_t arrived = 0;
        std::wstring problem;
    };
    unsigned Run(HttpDownloader& transfer);

    const std::wstring _storeBase;
    const std::vector<ChunkJob> _jobs;
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    size_t _nextToStart = 0;
    size_t _nextToTake = 0;
    std::map<size_t, Result> _done;
    // One connection each, made here: libcurl's handles are best made on one thread.
    std::vector<std::unique_ptr<HttpDownloader>> _transfers;
    std::vector<std::unique_ptr<platform::WorkerThread>> _threads;
};
