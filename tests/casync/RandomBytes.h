#pragma once
// Reproducible bytes that do not compress, the same on every system.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xff);
    return bytes;
}

} // namespace testsupport
