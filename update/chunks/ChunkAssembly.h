#pragma once
// One file rebuilt from its blob index into its part file, chunk after chunk in order:
// the chunks an earlier attempt already wrote at the part's start are kept, chunks the
// seeds hold (or the part holds further up) are copied, and only the rest is fetched.
// Every chunk is checked against its SHA-256 before it is written, wherever it came
// from, so a seed that changed since it was cut costs a fetch, never a wrong byte.
#include "update/chunks/ChunkSeeds.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fetches one chunk of size bytes: its bytes, checked, into bytes; arrived counts the
// bytes the host sent for it. False with a reason for the log.
using FetchChunk =
    std::function<bool(const casync::IndexChunk& chunk, uint64_t size, std::string& bytes,
                       uint64_t& arrived, std::wstring& problem)>;

class ChunkAssembly {
public:
    ChunkAssembly(const casync::BlobIndex& index, std::wstring partPath);

    // Looks at the part and the seeds: which chunks are kept, copied and fetched.
    void Plan(const ChunkSeeds& seeds);
    // What Plan found: the bytes of the distinct chunks neither the part nor the seeds
    // hold (as they are in the file; the store sends them compressed).
    uint64_t BytesToFetch() const { return _bytesToFetch; }
    size_t ChunksKept() const { return _kept; }
    size_t ChunksToFetch() const { return _fetchOrder.size(); }
    // Those chunks, by their place in the index, in the order Build fetches them.
    const std::vector<size_t>& FetchOrder() const { return _fetchOrder; }

    // Writes the rest of the file into the part. progress(bytes of the fetched chunks so
    // far, out of BytesToFetch) before the first fetch and after every fetched chunk. False with
    // the reason when a chunk could not be had or written; what was written whole stays in the part
    // for the next attempt.
    bool Build(const ChunkSeeds& seeds, const FetchChunk& fetch,
               const std::function<void(uint64_t)>& progress, std::wstring& problem);
    // Bytes the host sent during Build, and bytes copied from seeds.
    uint64_t BytesArrived() const { return _arrived; }
    uint64_t BytesCopied() const { return _copied; }

private:
    const casync::BlobIndex& _index;
    std::wstring _partPath;
    size_t _kept = 0;
    std::vector<size_t> _fetchOrder;
    uint64_t _bytesToFetch = 0;
    uint64_t _arrived = 0;
    uint64_t _copied = 0;
};
