#include "platform/Md5Stream.h"

#include "platform/Win32Names.h"

#include <bcrypt.h>
#include <vector>

namespace platform {

namespace {

// The algorithm provider is opened once for the process and shared by every stream
// (CNG allows that across threads); null when it cannot be opened.
BCRYPT_ALG_HANDLE Md5Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{nullptr};
        return handle;
    }();
    return provider;
}

} // namespace

struct Md5Stream::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;
    ~State() {
        if (hash)
            ::BCryptDestroyHash(hash);
    }
};

Md5Stream::Md5Stream() : m_state(std::make_unique<State>()) {
    BCRYPT_ALG_HANDLE provider = Md5Provider();
    // The system keeps the hash object's memory itself when none is handed over.
    if (!provider ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &m_state->hash, nullptr, 0, nullptr, 0, 0)))
        m_state->failed = true;
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::Update(const uint8_t* data, size_t size) {
    while (!m_state->failed && size > 0) {
        const ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(::BCryptHashData(m_state->hash, const_cast<PUCHAR>(data), chunk, 0)))
            m_state->failed = true;
        data += chunk;
        size -= chunk;
    }
}

bool Md5Stream::Finish(uint8_t (&digest)[kMd5DigestSize]) {
    return !m_state->failed &&
           BCRYPT_SUCCESS(::BCryptFinishHash(m_state->hash, digest, kMd5DigestSize, 0));
}

} // namespace platform
