// The release key where the build has libsodium instead of OpenSSL (the Windows
// build): the same key file (an Ed25519 private key in PKCS#8 PEM, as OpenSSL writes
// it), the same public key and signature texts, so a key made on either system signs
// on the other and every launcher checks the result alike.
#include "../ReleaseKey.h"

#include "../KeyFile.h"

#include <cstring>
#include <sodium.h>
#include <vector>

namespace publish {

namespace {

constexpr std::size_t kSeedSize = crypto_sign_ed25519_SEEDBYTES;
constexpr std::size_t kSecretSize = crypto_sign_ed25519_SECRETKEYBYTES; // seed, public key
constexpr std::size_t kPublicSize = crypto_sign_ed25519_PUBLICKEYBYTES;

// PKCS#8 PrivateKeyInfo of an Ed25519 key (RFC 8410): version 0, algorithm 1.3.101.112,
// the 32-byte seed as an OCTET STRING inside the private key OCTET STRING.
constexpr unsigned char kPkcs8Prefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                          0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
constexpr const char* kPemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr const char* kPemEnd = "-----END PRIVATE KEY-----";

bool SodiumReady() {
    return sodium_init() >= 0;
}

// The secret key (seed and public half) kept for signing, wiped when freed.
unsigned char* NewSecret() {
    return static_cast<unsigned char*>(sodium_malloc(kSecretSize));
}

std::string PublicOf(const unsigned char* secret) {
    return Base64Of(secret + kSeedSize, kPublicSize);
}

Outcome NotAKey(const std::filesystem::path& keyFile) {
    return Outcome::Refused("varnoq-publish: " + keyFile.string() +
                            " is not an Ed25519 private key in PEM form (make one with "
                            "varnoq-publish --new-key FILE)");
}

// The seed of a PEM "PRIVATE KEY" holding an Ed25519 key; false for anything else.
bool SeedOfPem(const std::string& text, unsigned char (&seed)[kSeedSize]) {
    const std::size_t begin = text.find(kPemBegin);
    if (begin == std::string::npos)
        return false;
    const std::size_t body = begin + std::strlen(kPemBegin);
    const std::size_t end = text.find(kPemEnd, body);
    if (end == std::string::npos)
        return false;
    unsigned char der[sizeof kPkcs8Prefix + kSeedSize + 1];
    std::size_t length = 0;
    if (sodium_base642bin(der, sizeof der, text.data() + body, end - body, " \t\r\n", &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != sizeof kPkcs8Prefix + kSeedSize ||
        std::memcmp(der, kPkcs8Prefix, sizeof kPkcs8Prefix) != 0) {
        sodium_memzero(der, sizeof der);
        return false;
    }
    std::memcpy(seed, der + sizeof kPkcs8Prefix, kSeedSize);
    sodium_memzero(der, sizeof der);
    return true;
}

std::string PemOfSeed(const unsigned char* seed) {
    unsigned char der[sizeof kPkcs8Prefix + kSeedSize];
    std::memcpy(der, kPkcs8Prefix, sizeof kPkcs8Prefix);
    std::memcpy(der + sizeof kPkcs8Prefix, seed, kSeedSize);
    std::string pem =
        std::string(kPemBegin) + "\n" + Base64Of(der, sizeof der) + "\n" + kPemEnd + "\n";
    sodium_memzero(der, sizeof der);
    return pem;
}

} // namespace

void ReleaseKey::KeyFree::operator()(void* key) const {
    sodium_free(key); // wipes it
}

ReleaseKey::ReleaseKey() = default;
ReleaseKey::~ReleaseKey() = default;
ReleaseKey::ReleaseKey(ReleaseKey&&) noexcept = default;
ReleaseKey& ReleaseKey::operator=(ReleaseKey&&) noexcept = default;

Outcome CreateReleaseKey(const std::filesystem::path& keyFile, std::string& publicKeyBase64) {
    if (!SodiumReady())
        return Outcome::Failed("varnoq-publish: libsodium could not start");
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> secret(
        NewSecret(), [](unsigned char* key) { sodium_free(key); });
    unsigned char publicKey[kPublicSize];
    if (!secret || crypto_sign_ed25519_keypair(publicKey, secret.get()) != 0)
        return Outcome::Failed("varnoq-publish: libsodium could not make an Ed25519 key");
    std::string pem = PemOfSeed(secret.get());
    const Outcome written = WriteNewKeyFile(keyFile, pem.data(), pem.size());
    sodium_memzero(pem.data(), pem.size());
    if (!written.Ok())
        return written;
    publicKeyBase64 = PublicOf(secret.get());
    return Outcome::Success();
}

Outcome ReleaseKey::Load(const std::filesystem::path& keyFile) {
    m_key.reset();
    if (!SodiumReady())
        return Outcome::Failed("varnoq-publish: libsodium could not start");
    std::string text;
    if (Outcome read = ReadKeyFile(keyFile, text); !read.Ok()) {
        sodium_memzero(text.data(), text.size());
        return read;
    }
    unsigned char seed[kSeedSize];
    const bool found = SeedOfPem(text, seed);
    sodium_memzero(text.data(), text.size());
    if (!found)
        return NotAKey(keyFile);
    unsigned char* secret = NewSecret();
    unsigned char publicKey[kPublicSize];
    if (!secret || crypto_sign_ed25519_seed_keypair(publicKey, secret, seed) != 0) {
        sodium_memzero(seed, sizeof seed);
        sodium_free(secret);
        return Outcome::Failed("varnoq-publish: libsodium could not use the key");
    }
    sodium_memzero(seed, sizeof seed);
    m_key.reset(secret);
    return Outcome::Success();
}

std::string ReleaseKey::PublicKeyBase64() const {
    return m_key ? PublicOf(static_cast<const unsigned char*>(m_key.get())) : "";
}

std::string ReleaseKey::SignBase64(const std::string& text) const {
    if (!m_key)
        return "";
    unsigned char signature[crypto_sign_ed25519_BYTES];
    unsigned long long length = 0;
    if (crypto_sign_ed25519_detached(
            signature, &length, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
            static_cast<const unsigned char*>(m_key.get())) != 0 ||
        length != sizeof signature)
        return "";
    return Base64Of(signature, sizeof signature);
}

std::string Base64Of(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return "";
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

} // namespace publish
