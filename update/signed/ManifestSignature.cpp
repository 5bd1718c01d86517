/*
 * Checks a manifest file against a detached signature file. Both are read under a size limit, the
 * signature text is decoded to raw bytes, and the keys are tried in order until one verifies. Each
 * failure sets problem before returning false; success leaves it untouched.
 */
#include "update/signed/ManifestSignature.h"

#include "sys/Base64.h"
#include "update/signed/SmallFile.h"

#include <algorithm>

bool ManifestSignatureVerifies(const std::wstring& manifestPath, const std::wstring& signaturePath,
                               const std::vector<ReleasePublicKey>& keys,
                               const std::wstring& keysName, std::wstring& problem) {
    std::string manifest, signatureText;
    if (!ReadSmallFile(manifestPath, kMaxSignedManifestBytes, manifest)) {
        problem = L"the manifest is missing or too large";
        return false;
    }
    if (!ReadSmallFile(signaturePath, kMaxSignatureFileBytes, signatureText)) {
        problem = L"the manifest's signature is missing";
        return false;
    }
    // At most one line ending is removed, LF before CR, so that a CRLF ending loses both
    // characters.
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
    // The size test above is what keeps this copy inside raw.
    std::copy(signature.begin(), signature.end(), raw);
    for (const ReleasePublicKey& key : keys)
        if (platform::VerifyEd25519Signature(
                key.bytes, reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size(), raw))
            return true;
    problem = L"the manifest's signature does not verify with " + keysName;
    return false;
}
