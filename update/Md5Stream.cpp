/*
 * Computes an MD5 through OpenSSL or nettle. The constructor makes the choice once per stream, and
 * a null m_openssl sends each later call to nettle. An OpenSSL failure during Update is only
 * remembered; Finish reports it.
 */
#include "update/Md5Stream.h"

#include <openssl/evp.h>

namespace {

struct EvpMdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once for the process; null when the library offers no MD5.
const EVP_MD* OpenSslMd5() {
    // A failed fetch is kept too: null is not asked for again.
    static const std::unique_ptr<EVP_MD, EvpMdFree> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return md.get();
}

} // namespace

struct Md5Stream::OpenSslContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~OpenSslContext() { EVP_MD_CTX_free(ctx); }
};

Md5Stream::Md5Stream() {
    if (const EVP_MD* md = OpenSslMd5()) {
        auto openssl = std::make_unique<OpenSslContext>();
        // When either step fails, openssl frees the context on leaving the block and nettle takes
        // over.
        if (openssl->ctx && EVP_DigestInit_ex(openssl->ctx, md, nullptr) == 1)
            m_openssl = std::move(openssl);
    }
    if (!m_openssl)
        md5_init(&m_nettle);
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const uint8_t* data, size_t size) {
    if (!m_openssl)
        md5_update(&m_nettle, size, data);
    else if (EVP_DigestUpdate(m_openssl->ctx, data, size) != 1)
        m_failed = true;
}

bool Md5Stream::Finish(uint8_t (&digest)[kMd5DigestSize]) {
    if (!m_openssl) {
        md5_digest(&m_nettle, kMd5DigestSize, digest);
        return true;
    }
    unsigned int length = 0;
    return EVP_DigestFinal_ex(m_openssl->ctx, digest, &length) == 1 && length == kMd5DigestSize &&
           !m_failed;
}
