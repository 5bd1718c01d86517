#include "platform/Ed25519.h"

#include <sodium.h>

namespace platform {

// libsodium's check (RFC 8032): S below the group order, the encoded R equal to
// [S]B - [k]A. It also refuses a public key or an R of small order and a public key
// not in its canonical encoding, which no key made by a key generator has.
bool VerifyEd25519Signature(const uint8_t (&publicKey)[kEd25519PublicKeySize],
                            const uint8_t* message, size_t messageSize,
                            const uint8_t (&signature)[kEd25519SignatureSize]) {
    if (sodium_init() < 0)
        return false;
    static const uint8_t kEmpty = 0;
    return crypto_sign_ed25519_verify_detached(signature, messageSize ? message : &kEmpty,
                                               messageSize, publicKey) == 0;
}

} // namespace platform
