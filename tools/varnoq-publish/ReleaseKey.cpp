/*
 * Creates, loads and uses Ed25519 keys through OpenSSL, with PEM as the file form and base64 for
 * public keys and signatures. A key is generated in memory, turned into PEM and handed to the key
 * file writer; loading runs the other way and keeps the key only if it has the right type. Without
 * a loaded key, signing and the public key both give an empty string, which callers take as
 * failure.
 */
#include "ReleaseKey.h"

#include "KeyFile.h"

#include <cstdio>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <vector>

namespace publish {

namespace {

EVP_PKEY* AsKey(void* key) {
    return static_cast<EVP_PKEY*>(key);
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string PublicOf(EVP_PKEY* key) {
    unsigned char raw[32];
    std::size_t length = sizeof raw;
    // A raw Ed25519 public key is exactly 32 bytes; any other length gives an empty result instead
    // of a partial key.
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        return "";
    return Base64Of(raw, length);
}

} // namespace

std::string Base64Of(const unsigned char* data, std::size_t size) {
    // Base64 makes 4 characters from every 3 bytes, rounded up, and EVP_EncodeBlock adds a
    // terminating NUL. For 32 bytes that is 44 + 1; the resize below drops the NUL.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                        static_cast<int>(size));
    text.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return text;
}

void ReleaseKey::KeyFree::operator()(void* key) const {
    EVP_PKEY_free(AsKey(key));
}

ReleaseKey::ReleaseKey() = default;
ReleaseKey::~ReleaseKey() = default;
ReleaseKey::ReleaseKey(ReleaseKey&&) noexcept = default;
ReleaseKey& ReleaseKey::operator=(ReleaseKey&&) noexcept = default;

Outcome CreateReleaseKey(const std::filesystem::path& keyFile, std::string& publicKeyBase64) {
    std::unique_ptr<void, void (*)(void*)> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                               [](void* k) { EVP_PKEY_free(AsKey(k)); });
    if (!key)
        return Outcome::Failed("varnoq-publish: OpenSSL could not make an Ed25519 key");
    std::unique_ptr<BIO, BioFree> pem(BIO_new(BIO_s_mem()));
    // The null cipher leaves the PEM unencrypted, so loading it needs no passphrase.
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), AsKey(key.get()), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1)
        return Outcome::Failed("varnoq-publish: OpenSSL could not write the key");
    char* text = nullptr;
    // text points into memory owned by the BIO, so pem has to live until the key file is written.
    const long length = BIO_get_mem_data(pem.get(), &text);
    if (length <= 0)
        return Outcome::Failed("varnoq-publish: OpenSSL could not write the key");
    if (Outcome written = WriteNewKeyFile(keyFile, text, static_cast<std::size_t>(length));
        !written.Ok())
        return written;
    publicKeyBase64 = PublicOf(AsKey(key.get()));
    return Outcome::Success();
}

Outcome ReleaseKey::Load(const std::filesystem::path& keyFile) {
    std::string text;
    if (Outcome read = ReadKeyFile(keyFile, text); !read.Ok())
        return read;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // Ownership is taken before the type check, so a key of another type is freed by the reset
    // below and the object ends up empty. A key loaded earlier is dropped either way.
    m_key.reset(key);
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        m_key.reset();
        return Outcome::Refused("varnoq-publish: " + keyFile.string() +
                                " is not an Ed25519 private key in PEM form (make one with "
                                "varnoq-publish --new-key FILE)");
    }
    return Outcome::Success();
}

std::string ReleaseKey::PublicKeyBase64() const {
    return m_key ? PublicOf(AsKey(m_key.get())) : "";
}

std::string ReleaseKey::SignBase64(const std::string& text) const {
    if (!m_key)
        return "";
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof signature;
    // No digest is named because Ed25519 does its own hashing. It also needs the whole message in
    // one EVP_DigestSign call rather than in pieces, and its signature is always 64 bytes.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, AsKey(m_key.get())) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        length != sizeof signature)
        return "";
    return Base64Of(signature, length);
}

} // namespace publish
