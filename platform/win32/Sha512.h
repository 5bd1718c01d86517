#pragma once
// SHA-512 of a few pieces of data in a row, through the system's CNG; false when the
// system could not compute it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace platform::win32 {

bool Sha512(std::initializer_list<std::pair<const uint8_t*, size_t>> pieces, uint8_t (&digest)[64]);

} // namespace platform::win32
