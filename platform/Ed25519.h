#pragma once
// Checking an Ed25519 signature (RFC 8032, pure variant) with a raw 32-byte public key:
// how the launcher knows a release manifest comes from the operator's key.
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t kEd25519PublicKeySize = 32;
constexpr size_t kEd25519SignatureSize = 64;

// True only when signature is a valid signature of message under publicKey.
bool VerifyEd25519Signature(const uint8_t (&publicKey)[kEd25519PublicKeySize],
                            const uint8_t* message, size_t messageSize,
                            const uint8_t (&signature)[kEd25519SignatureSize]);

} // namespace platform
