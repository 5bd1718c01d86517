#pragma once
// Digests written as hexadecimal text (the lists' MD5 texts, the signed SHA-256 texts).
#include <cstddef>
#include <cstdint>
#include <string>

// Exactly 2 * size hexadecimal digits (either case) into size bytes; false otherwise.
bool ParseHexDigest(const std::wstring& text, uint8_t* bytes, size_t size);
