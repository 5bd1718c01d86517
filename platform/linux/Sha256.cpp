/*
 * Computes a SHA-256 digest over data fed in pieces, using OpenSSL. A failure at any step sticks
 * in m_failed, so callers need to check only the result of Finish, which succeeds at most once per
 * stream.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

namespace platform {

struct Sha256Stream::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()) {
    m_failed = !m_context->ctx || EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr) != 1;
}

// Defined here because unique_ptr needs the complete Context to delete it.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(const void* data, size_t size) {
    if (!m_failed && size > 0 && EVP_DigestUpdate(m_context->ctx, data, size) != 1)
        m_failed = true;
}

bool Sha256Stream::Finish(uint8_t (&digest)[kSha256Size]) {
    if (m_failed)
        return false;
    m_failed = true; // no second Finish, no feeding after it
    unsigned int length = 0;
    return EVP_DigestFinal_ex(m_context->ctx, digest, &length) == 1 && length == kSha256Size;
}

} // namespace platform
