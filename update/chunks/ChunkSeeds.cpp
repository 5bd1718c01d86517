#include "update/chunks/ChunkSeeds.h"

#include "platform/Files.h"
#include "update/lists/ListedNames.h"

#include <algorithm>
#include <cstring>
#include <optional>

size_t ChunkDigestHash::operator()(const ChunkDigest& digest) const {
    size_t value = 0;
    std::memcpy(&value, digest.data(), sizeof value); // already uniformly spread
    return value;
}

ChunkDigest DigestOf(const IndexedChunk& chunk) {
    ChunkDigest digest;
    std::memcpy(digest.data(), chunk.digest, digest.size());
    return digest;
}

ChunkSeeds::ChunkSeeds(uint64_t minSize, uint64_t avgSize, uint64_t maxSize)
    : _min(minSize), _avg(avgSize), _max(maxSize) {}

bool ChunkSeeds::CutLike(const BlobIndex& index) const {
    return index.minSize == _min && index.avgSize == _avg && index.maxSize == _max;
}

void ChunkSeeds::AddFile(const std::wstring& path) {
    const std::wstring loose = ListedNames::LooseForm(path);
    if (std::any_of(_files.begin(), _files.end(), [&](const std::wstring& file) {
            return ListedNames::LooseForm(file) == loose;
        }))
        return;
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return;
    const auto index = static_cast<uint32_t>(_files.size());
    _files.push_back(path);
    SeedChunker chunker(_min, _avg, _max);
    std::vector<uint8_t> buffer(1 << 20);
    std::optional<platform::Sha256Stream> digest;
    digest.emplace();
    uint64_t start = 0;
    uint64_t at = 0;
    const auto endChunk = [&]() {
        ChunkDigest taken;
        uint8_t bytes[platform::kSha256Size];
        if (digest->Finish(bytes)) {
            std::memcpy(taken.data(), bytes, taken.size());
            _chunks.try_emplace(taken, SeedPlace{index, start, at - start});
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
            bool ended = false;
            const size_t taken = chunker.Scan(buffer.data() + done, read - done, ended);
            digest->Update(buffer.data() + done, taken);
            done += taken;
            at += taken;
            if (ended)
                endChunk();
        }
    }
    if (at > start)
        endChunk();
}

const SeedPlace* ChunkSeeds::Find(const ChunkDigest& digest) const {
    const auto it = _chunks.find(digest);
    return it == _chunks.end() ? nullptr : &it->second;
}
