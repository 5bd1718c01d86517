#pragma once
// A SHA-256 digest fed piece by piece, for checking downloads while they stream and
// installed files against a signed release. Linux computes it with OpenSSL; Windows
// with its own cryptography API.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

constexpr size_t kSha256Size = 32;

class Sha256Stream {
public:
    Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;
    ~Sha256Stream();

    void Update(const void* data, size_t size);
    // False when the library failed on the way (short of memory): then there is no
    // digest. The stream cannot be fed again afterwards.
    bool Finish(uint8_t (&digest)[kSha256Size]);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_failed = false;
};

} // namespace platform
