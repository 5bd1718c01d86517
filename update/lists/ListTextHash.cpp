#include "update/lists/ListTextHash.h"

#include <random>

uint64_t MixHashBits(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

namespace {

uint64_t ProcessSeed() {
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t{device()} << 32) ^ device();
    }();
    return seed;
}

} // namespace

uint64_t ListTextHash(const std::wstring& text) {
    // Two characters per round (a character fits in 32 bits): half the rounds for the
    // millions of texts of a long list.
    uint64_t h = ProcessSeed() ^ MixHashBits(text.size());
    size_t i = 0;
    for (; i + 1 < text.size(); i += 2)
        h = MixHashBits(h ^ (static_cast<uint64_t>(static_cast<uint32_t>(text[i])) |
                             static_cast<uint64_t>(static_cast<uint32_t>(text[i + 1])) << 32));
    if (i < text.size())
        h = MixHashBits(h ^ static_cast<uint32_t>(text[i]));
    return MixHashBits(h);
}
