#pragma once
// A 64-bit hash of a launch-list text (a path or an MD5 text) for comparing lists of
// millions of entries without holding their texts. Seeded at random per process: two
// texts that collide in one run almost surely do not in the next, so a collision costs
// at most one run that fetches or checks one file needlessly or misses it once (the
// digest check after the fetch still decides).
#include <cstdint>
#include <string>

uint64_t ListTextHash(const std::wstring& text);

// A 64-bit mixer whose every output bit depends on every input bit (the rounds above).
uint64_t MixHashBits(uint64_t x);
