/*
 * Hashes the given pieces in order as if they were one block of memory and writes the 64-byte
 * digest. The algorithm provider is opened on the first call and kept for later ones; the hash
 * object lives for one call.
 */
#include "platform/win32/Sha512.h"

#include "platform/Win32Names.h"

#include <bcrypt.h>

namespace platform::win32 {

bool Sha512(std::initializer_list<std::pair<const uint8_t*, size_t>> pieces,
            uint8_t (&digest)[64]) {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE handle = nullptr;
        if (!BCRYPT_SUCCESS(
                ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA512_ALGORITHM, nullptr, 0)))
            return BCRYPT_ALG_HANDLE{nullptr};
        return handle;
    }();
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!provider ||
        !BCRYPT_SUCCESS(::BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0)))
        return false;
    bool ok = true;
    for (const auto& [data, size] : pieces) {
        // Pieces here are a signature's halves and a manifest: far below ULONG's range.
        if (ok && size > 0 && size <= 0xFFFFFFFFu)
            ok = BCRYPT_SUCCESS(
                ::BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0));
        else if (size > 0xFFFFFFFFu)
            ok = false;
    }
    // After a failed piece the digest is not computed, yet the hash object is still destroyed
    // below. Empty pieces are skipped and change nothing.
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    ::BCryptDestroyHash(hash);
    return ok;
}

} // namespace platform::win32
