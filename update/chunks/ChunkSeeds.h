#pragma once
// The chunks the installation already holds: files cut by the store's chunker, each
// chunk remembered by its SHA-256 with the place it lies in, so that a new file's chunks
// are taken from here instead of being fetched.
#include "archive/casync/BlobIndex.h"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct SeedPlace {
    uint32_t file = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct ChunkIdHash {
    size_t operator()(const casync::ChunkId& id) const;
};

class ChunkSeeds {
public:
    // Seeds cut with these chunk sizes (an index's).
    explicit ChunkSeeds(const casync::ChunkSizes& sizes);
    bool CutLike(const casync::BlobIndex& index) const;

    // Cuts the file into chunks (once per file; a file that cannot be read adds nothing).
    void AddFile(const std::wstring& path);
    const SeedPlace* Find(const casync::ChunkId& id) const;
    const std::wstring& FilePath(uint32_t file) const { return _files[file]; }
    // Bytes read from seed files to cut them, for the log.
    uint64_t BytesCut() const { return _bytesCut; }

private:
    casync::ChunkSizes _sizes;
    std::vector<std::wstring> _files;
    std::set<std::wstring> _cut; // the files' loose forms (ListedNames::LooseForm)
    std::unordered_map<casync::ChunkId, SeedPlace, ChunkIdHash> _chunks;
    uint64_t _bytesCut = 0;
};
