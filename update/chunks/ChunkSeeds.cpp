/*
 * Cuts seed files into chunks and maps the SHA-256 of each to the file, offset and size where it
 * was found. AddFile runs the chunker and a digest side by side over the same bytes, and Find
 * answers from the map without touching the disk. The places describe the files as they were when
 * cut.
 */
#include "update/chunks/ChunkSeeds.h"

#include "archive/casync/Chunker.h"
#include "platform/Files.h"
#include "platform/Sha256.h"
#include "update/lists/ListedNames.h"

#include <cstring>
#include <optional>

size_t ChunkIdHash::operator()(const casync::ChunkId& id) const {
    size_t value = 0;
    std::memcpy(&value, id.data(), sizeof value); // a digest: already evenly spread
    return value;
}

ChunkSeeds::ChunkSeeds(const casync::ChunkSizes& sizes) : _sizes(sizes) {}

// All three sizes shape the cuts, so one that differs makes equal content give other chunks.
bool ChunkSeeds::CutLike(const casync::BlobIndex& index) const {
    return index.sizes.min == _sizes.min && index.sizes.avg == _sizes.avg &&
           index.sizes.max == _sizes.max;
}

void ChunkSeeds::AddFile(const std::wstring& path) {
    // Noted before the file is opened, so one that cannot be opened is not tried again.
    if (!_cut.insert(ListedNames::LooseForm(path)).second)
        return;
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return;
    const auto index = static_cast<uint32_t>(_files.size());
    _files.push_back(path);
    casync::Chunker chunker(_sizes);
    std::vector<uint8_t> buffer(1 << 20);
    std::optional<platform::Sha256Stream> digest;
    digest.emplace();
    uint64_t start = 0;
    uint64_t at = 0;
    const auto endChunk = [&]() {
        casync::ChunkId id;
        uint8_t bytes[platform::kSha256Size];
        if (digest->Finish(bytes)) {
            std::memcpy(id.data(), bytes, id.size());
            // The first place found for a chunk stays. Cuts at 300 and 500 give offset 0 with size
            // 300, then offset 300 with size 200.
            _chunks.try_emplace(id, SeedPlace{index, start, at - start});
        }
        digest.emplace();
        start = at;
    };
    for (;;) {
        const int64_t read = file.Read(buffer.data(), buffer.size());
        if (read <= 0)
            break; // a read error keeps the chunks found so far: each is checked when taken
        _bytesCut += static_cast<uint64_t>(read);
        size_t done = 0;
        while (done < static_cast<size_t>(read)) {
            const size_t left = static_cast<size_t>(read) - done;
            const size_t cut = chunker.Scan(buffer.data() + done, left);
            const bool ended = cut != casync::Chunker::kNoCut;
            const size_t taken = ended ? cut : left;
            digest->Update(buffer.data() + done, taken);
            done += taken;
            // Must move before endChunk, which takes it as the chunk's end.
            at += taken;
            if (ended)
                endChunk();
        }
    }
    // What follows the last cut is a chunk too; an empty file adds none.
    if (at > start)
        endChunk();
}

const SeedPlace* ChunkSeeds::Find(const casync::ChunkId& id) const {
    const auto it = _chunks.find(id);
    return it == _chunks.end() ? nullptr : &it->second;
}
