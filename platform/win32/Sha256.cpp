/*
 * Computes a SHA-256 digest over data fed in pieces, through CNG. The constructor makes a hash
 * object from the shared provider, Update feeds it and Finish writes the digest. A failure at any
 * step is kept in m_failed, so callers need only look at what Finish returns.
 */
#include "platform/Sha256.h"

#include "platform/Win32Names.h"

#include <bcrypt.h>

namespace platform {

namespace {

// Opened once for the process and shared by every stream (CNG allows that across
// threads); null when it cannot be opened.
BCRYPT_ALG_HANDLE Sha256Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{nullptr};
        return handle;
    }();
    return provider;
}

} // namespace

struct Sha256Stream::Context {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~Context() {
        if (hash)
            ::BCryptDestroyHash(hash);
    }
};

Sha256Stream::Sha256Stream() : m_context(std::make_unique<Context>()) {
    BCRYPT_ALG_HANDLE provider = Sha256Provider();
    m_failed = !provider || !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &m_context->hash, nullptr,
                                                               0, nullptr, 0, 0));
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::Update(const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    while (!m_failed && size > 0) {
        // BCryptHashData counts in ULONG, which is narrower than a 64-bit size_t, so large input
        // goes in steps of 1 GiB: 2.5 GiB takes three calls, the last with 0.5 GiB.
        const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(::BCryptHashData(m_context->hash, const_cast<PUCHAR>(bytes), chunk, 0)))
            m_failed = true;
        bytes += chunk;
        size -= chunk;
    }
}

bool Sha256Stream::Finish(uint8_t (&digest)[kSha256Size]) {
    if (m_failed)
        return false;
    // Set before the digest is computed, so the stream is spent even if that last call fails.
    m_failed = true; // no second Finish, no feeding after it
    return BCRYPT_SUCCESS(::BCryptFinishHash(m_context->hash, digest, kSha256Size, 0));
}

} // namespace platform
