/*
 * Computes an MD5 digest over data fed in pieces, through OpenSSL's EVP interface where a context
 * can be set up and through nettle otherwise; the constructor makes that choice once, and Update
 * and Finish follow it by testing the same pointer.
 */
#include "platform/Md5Stream.h"

#include <nettle/md5.h>
#include <openssl/evp.h>

namespace platform {

namespace {

struct EvpMdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once for the process; null when the library offers no MD5.
const EVP_MD* OpenSslMd5() {
    static const std::unique_ptr<EVP_MD, EvpMdFree> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return md.get();
}

} // namespace

struct Md5Stream::State {
    EVP_MD_CTX* openssl = nullptr; // null: nettle's context is used
    md5_ctx nettle{};
    // Update returns nothing, so an OpenSSL failure there is kept here until Finish reports it.
    bool failed = false;
    ~State() { EVP_MD_CTX_free(openssl); }
};

Md5Stream::Md5Stream() : m_state(std::make_unique<State>()) {
    if (const EVP_MD* md = OpenSslMd5()) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        if (ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1)
            m_state->openssl = ctx;
        else
            EVP_MD_CTX_free(ctx);
    }
    // Also reached when MD5 was fetched but its context could not be created or initialised.
    if (!m_state->openssl)
        md5_init(&m_state->nettle);
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const uint8_t* data, size_t size) {
    if (!m_state->openssl)
        md5_update(&m_state->nettle, size, data);
    else if (EVP_DigestUpdate(m_state->openssl, data, size) != 1)
        m_state->failed = true;
}

bool Md5Stream::Finish(uint8_t (&digest)[kMd5DigestSize]) {
    if (!m_state->openssl) {
        md5_digest(&m_state->nettle, kMd5DigestSize, digest);
        return true;
    }
    unsigned int length = 0;
    return EVP_DigestFinal_ex(m_state->openssl, digest, &length) == 1 && length == kMd5DigestSize &&
           !m_state->failed;
}

} // namespace platform
