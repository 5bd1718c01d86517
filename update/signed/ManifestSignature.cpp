#include "update/signed/ManifestSignature.h"

#include "platform/Files.h"
#include "sys/Base64.h"

#include <algorithm>
#include <vector>

namespace {

// The whole file, when it opens and holds at most limit bytes.
bool ReadWhole(const std::wstring& path, uint64_t limit, std::string& bytes) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return false;
    bytes.clear();
    char buffer[16 * 1024];
    for (;;) {
        const int64_t got = file.Read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(got));
        if (bytes.size() > limit)
            return false;
    }
}

} // namespace

bool ManifestSignatureVerifies(const std::wstring& manifestPath, const std::wstring& signaturePath,
                               const ReleasePublicKey& key, std::wstring& problem) {
    std::string manifest, signatureText;
    if (!ReadWhole(manifestPath, kMaxSignedManifestBytes, manifest)) {
        problem = L"the manifest is missing or too large";
        return false;
    }
    if (!ReadWhole(signaturePath, kMaxSignatureFileBytes, signatureText)) {
        problem = L"the manifest's signature is missing";
        return false;
    }
    if (signatureText.ends_with("\n"))
        signatureText.pop_back();
    if (signatureText.ends_with("\r"))
        signatureText.pop_back();
    std::vector<uint8_t> signature;
    if (!DecodeBase64(signatureText, signature) ||
        signature.size() != platform::kEd25519SignatureSize) {
        problem = L"the manifest's signature file is not a signature";
        return false;
    }
    uint8_t raw[platform::kEd25519SignatureSize];
    std::copy(signature.begin(), signature.end(), raw);
    if (!platform::VerifyEd25519Signature(
            key.bytes, reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size(), raw)) {
        problem = L"the manifest's signature does not verify with the release key";
        return false;
    }
    return true;
}
