#pragma once
// Window arithmetic on configured pixel values: computed wide and clamped back, so that
// absurd configuration values give absurd places, never overflows.
#include <algorithm>
#include <climits>
#include <cstdint>

inline int Pixels(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}
