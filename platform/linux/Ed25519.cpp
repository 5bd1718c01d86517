/*
 * Checks an Ed25519 signature with OpenSSL; a failure at any step counts as not verified.
 */
#include "platform/Ed25519.h"

#include <memory>
#include <openssl/evp.h>

namespace platform {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

bool VerifyEd25519Signature(const uint8_t (&publicKey)[kEd25519PublicKeySize],
                            const uint8_t* message, size_t messageSize,
                            const uint8_t (&signature)[kEd25519SignatureSize]) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, kEd25519PublicKeySize));
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest stays null because Ed25519 hashes internally and OpenSSL takes no separate one.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Gives an empty message a valid address, even if the caller passed null.
    static const uint8_t kEmpty = 0;
    // Compared with 1 because errors may be negative, which would convert to true.
    return EVP_DigestVerify(ctx.get(), signature, kEd25519SignatureSize,
                            messageSize ? message : &kEmpty, messageSize) == 1;
}

} // namespace platform
