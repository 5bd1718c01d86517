/*
 * Hashes text to 64 bits under a seed drawn once per process, so values compare only within one
 * run and must not be stored.
 */
#include "update/ListTextHash.h"

#include <random>

namespace {

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t ProcessSeed() {
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t{device()} << 32) ^ device();
    }();
    return seed;
}

} // namespace

uint64_t ListTextHash(const std::wstring& text) {
    // The length is mixed in ahead of the characters.
    uint64_t h = ProcessSeed() ^ Mix(text.size());
    for (const wchar_t c : text)
        h = Mix(h ^ static_cast<uint32_t>(c));
    return Mix(h);
}
