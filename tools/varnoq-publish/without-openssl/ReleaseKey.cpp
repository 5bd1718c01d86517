// The release key where the build has no OpenSSL (the Windows build): Ed25519 keys can
// be neither made nor used, so --new-key and --sign refuse with a clear message and
// unsigned publishing works as everywhere.
#include "../ReleaseKey.h"

namespace publish {

namespace {

Outcome Unavailable() {
    return Outcome::Refused("varnoq-publish: release keys and signing are not available in "
                            "this build (it has no Ed25519); sign releases with the Linux "
                            "build of varnoq-publish");
}

} // namespace

Outcome CreateReleaseKey(const std::filesystem::path&, std::string&) {
    return Unavailable();
}

void ReleaseKey::KeyFree::operator()(void*) const {}

ReleaseKey::ReleaseKey() = default;
ReleaseKey::~ReleaseKey() = default;
ReleaseKey::ReleaseKey(ReleaseKey&&) noexcept = default;
ReleaseKey& ReleaseKey::operator=(ReleaseKey&&) noexcept = default;

Outcome ReleaseKey::Load(const std::filesystem::path&) {
    return Unavailable();
}

std::string ReleaseKey::PublicKeyBase64() const {
    return "";
}

std::string ReleaseKey::SignBase64(const std::string&) const {
    return "";
}

std::string Base64Of(const unsigned char* data, std::size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        const unsigned value = (unsigned{data[i]} << 16) |
                               (i + 1 < size ? unsigned{data[i + 1]} << 8 : 0u) |
                               (i + 2 < size ? unsigned{data[i + 2]} : 0u);
        text += kAlphabet[(value >> 18) & 63];
        text += kAlphabet[(value >> 12) & 63];
        text += i + 1 < size ? kAlphabet[(value >> 6) & 63] : '=';
        text += i + 2 < size ? kAlphabet[value & 63] : '=';
    }
    return text;
}

} // namespace publish
