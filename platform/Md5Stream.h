#pragma once
// An MD5 digest fed piece by piece. On Linux OpenSSL's implementation where the library
// offers MD5 (it is the faster of the two there), nettle's where it does not, as on a
// system whose crypto policy turns MD5 off; on Windows the system's CNG.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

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
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
