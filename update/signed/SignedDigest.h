#pragma once
// A size and SHA-256 that a signed release gives for one file, and the text forms they
// take in the manifest and the SHA-256 list.
#include "platform/Sha256.h"

#include <cstdint>
#include <string>

struct SignedDigest {
    uint64_t size = 0;
    uint8_t sha256[platform::kSha256Size] = {};
    bool operator==(const SignedDigest&) const = default;
};

// 64 hexadecimal digits (either case) into bytes; false for anything else.
bool ParseSha256Text(const std::wstring& text, uint8_t (&sha256)[platform::kSha256Size]);

// A size in bytes: decimal digits only, no sign or blanks, at most 2^63 - 1.
bool ParseByteCount(const std::wstring& text, uint64_t& size);

// Lower-case hexadecimal, for messages.
std::wstring Sha256Text(const uint8_t (&sha256)[platform::kSha256Size]);
