#pragma once
// The operator's Ed25519 release key: made once, kept private (PEM, mode 0600), used to
// sign each manifest. Launchers hold its public half as one base64 line (ReleaseKey=).
#include "Outcome.h"

#include <filesystem>
#include <memory>
#include <string>

namespace publish {

// Writes a new private key to keyFile (refusing to replace any existing file) and gives
// the public key as base64 of its 32 raw bytes.
Outcome CreateReleaseKey(const std::filesystem::path& keyFile, std::string& publicKeyBase64);

class ReleaseKey {
public:
    ReleaseKey();
    ~ReleaseKey();
    ReleaseKey(ReleaseKey&&) noexcept;
    ReleaseKey& operator=(ReleaseKey&&) noexcept;

    // Reads a private Ed25519 key written by CreateReleaseKey (or openssl genpkey).
    Outcome Load(const std::filesystem::path& keyFile);
    bool Loaded() const { return m_key != nullptr; }
    std::string PublicKeyBase64() const;
    // The detached signature of text as base64 of its 64 bytes; empty on failure.
    std::string SignBase64(const std::string& text) const;

private:
    struct KeyFree {
        void operator()(void* key) const;
    };
    std::unique_ptr<void, KeyFree> m_key; // EVP_PKEY
};

std::string Base64Of(const unsigned char* data, std::size_t size);

} // namespace publish
