#include "update/Md5Stream.h"

#include <memory>
#include <nettle/md5.h>
#include <openssl/evp.h>

namespace {

struct EvpMdFree {
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct EvpContextFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Fetched once for the process; null when the library offers no MD5.
const EVP_MD* OpenSslMd5() {
    static const std::unique_ptr<EVP_MD, EvpMdFree> md(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return md.get();
}

struct ThreadContexts {
    std::unique_ptr<EVP_MD_CTX, EvpContextFree> evp{EVP_MD_CTX_new()};
    md5_ctx nettle{};
};

ThreadContexts& Contexts() {
    thread_local ThreadContexts contexts;
    return contexts;
}

} // namespace

Md5Stream::Md5Stream() {
    ThreadContexts& contexts = Contexts();
    const EVP_MD* md = OpenSslMd5();
    m_openssl = md && contexts.evp && EVP_DigestInit_ex(contexts.evp.get(), md, nullptr) == 1;
    if (!m_openssl)
        md5_init(&contexts.nettle);
}

void Md5Stream::Update(const uint8_t* data, size_t size) {
    ThreadContexts& contexts = Contexts();
    if (!m_openssl)
        md5_update(&contexts.nettle, size, data);
    else if (EVP_DigestUpdate(contexts.evp.get(), data, size) != 1)
        m_failed = true;
}

bool Md5Stream::Finish(uint8_t (&digest)[kMd5DigestSize]) {
    ThreadContexts& contexts = Contexts();
    if (!m_openssl) {
        md5_digest(&contexts.nettle, kMd5DigestSize, digest);
        return true;
    }
    unsigned int length = 0;
    return EVP_DigestFinal_ex(contexts.evp.get(), digest, &length) == 1 &&
           length == kMd5DigestSize && !m_failed;
}
