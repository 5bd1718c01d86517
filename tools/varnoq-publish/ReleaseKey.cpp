#include "ReleaseKey.h"

#include "FileIo.h"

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
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw)
        return "";
    return Base64Of(raw, length);
}

} // namespace

std::string Base64Of(const unsigned char* data, std::size_t size) {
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
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), AsKey(key.get()), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1)
        return Outcome::Failed("varnoq-publish: OpenSSL could not write the key");
    char* text = nullptr;
    const long length = BIO_get_mem_data(pem.get(), &text);
    // O_EXCL: an existing key (or anything else) is never replaced; 0600 from the start,
    // so the private key is never readable by others, not even for a moment.
    FileHandle file = FileHandle::CreateNew(keyFile, true);
    if (!file.IsOpen()) {
        if (platform::HostErrorWasExisting())
            return Outcome::Refused("varnoq-publish: " + keyFile.string() +
                                    " already exists; a release key is never overwritten");
        return Outcome::Failed("varnoq-publish: cannot create " + keyFile.string() + ": " +
                               platform::HostErrorText());
    }
    if (length <= 0 || !file.WriteAll(text, static_cast<std::size_t>(length)) || !file.Flush() ||
        !file.Close()) {
        const std::string reason = platform::HostErrorText();
        platform::RemoveHostFile(keyFile);
        return Outcome::Failed("varnoq-publish: cannot write " + keyFile.string() + ": " + reason);
    }
    publicKeyBase64 = PublicOf(AsKey(key.get()));
    return Outcome::Success();
}

Outcome ReleaseKey::Load(const std::filesystem::path& keyFile) {
    FileHandle file = FileHandle::OpenRead(keyFile);
    if (!file.IsOpen())
        return Outcome::Refused("varnoq-publish: cannot read the release key " + keyFile.string() +
                                ": " + platform::HostErrorText());
    std::vector<char> text(16 * 1024);
    std::size_t used = 0;
    for (;;) {
        const long long got = file.Read(text.data() + used, text.size() - used);
        if (got < 0)
            return Outcome::Refused("varnoq-publish: cannot read the release key " +
                                    keyFile.string() + ": " + platform::HostErrorText());
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
        if (used == text.size())
            return Outcome::Refused("varnoq-publish: " + keyFile.string() +
                                    " is not a release key (too large)");
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(used)));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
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
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, AsKey(m_key.get())) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
        length != sizeof signature)
        return "";
    return Base64Of(signature, length);
}

} // namespace publish
