#pragma once
// An MD5 digest fed piece by piece. OpenSSL's implementation where the library offers
// MD5 (it is the faster of the two here); nettle's where it does not, as on a system
// whose crypto policy turns MD5 off.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nettle/md5.h>

constexpr size_t kMd5DigestSize = 16;

class Md5Stream {
public:
    Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;
    ~Md5Stream();

    void Update(const uint8_t* data, size_t size);
    // False when the library failed on the way (it cannot, short of memory): then
    // there is no digest.
    bool Finish(uint8_t (&digest)[kMd5DigestSize]);

private:
    struct OpenSslContext;
    std::unique_ptr<OpenSslContext> m_openssl; // null: nettle's context is used
    md5_ctx m_nettle{};
    bool m_failed = false;
};
