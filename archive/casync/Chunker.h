#pragma once
// casync's content-defined chunker: a buzhash over a 48-byte window, cut where the hash
// modulo a discriminator (derived from the average size) is the discriminator less one,
// never before the minimum size and always at the maximum. Cuts are identical to
// casync's for the same sizes, so both tools find the same chunks in the same bytes.
#include "archive/casync/CasyncFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace casync {

constexpr size_t kChunkerWindowSize = 48;

class Chunker {
public:
    // sizes must satisfy 1 <= min <= avg <= max <= 128 MiB (ValidChunkSizes).
    explicit Chunker(const ChunkSizes& sizes = ChunkSizes());

    // Feeds the next bytes of the stream. Returns how many of them belong to the chunk
    // under way when it ends among them (the next call starts a new chunk with the rest),
    // or kNoCut when the chunk goes on past them.
    static constexpr size_t kNoCut = static_cast<size_t>(-1);
    size_t Scan(const uint8_t* data, size_t size);

    uint64_t Discriminator() const { return m_discriminator; }

private:
    bool ShallCut(uint32_t hash) const;
    uint32_t Start();
    uint32_t Roll(uint8_t leave, uint8_t enter);

    ChunkSizes m_sizes;
    uint64_t m_discriminator;
    uint32_t m_hash = 0;
    size_t m_windowFill = 0;
    uint64_t m_chunkSize = 0;
    uint8_t m_window[kChunkerWindowSize] = {};
};

bool ValidChunkSizes(const ChunkSizes& sizes);

// The discriminator casync derives from the average size, kept within [min, max].
uint64_t ChunkDiscriminator(const ChunkSizes& sizes);

// The end offsets of the chunks of a whole buffer (the last one is size; none when
// size is 0).
std::vector<uint64_t> ChunkEnds(const uint8_t* data, size_t size,
                                const ChunkSizes& sizes = ChunkSizes());

} // namespace casync
