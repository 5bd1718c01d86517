#pragma once
// The detached signature of the version manifest ("<manifest name>.sig": one line, the
// base64 of the 64-byte Ed25519 signature of the manifest's exact bytes).
#include "update/signed/ReleaseKey.h"

#include <string>

// Upper bounds: anything larger is not what the publisher writes.
constexpr uint64_t kMaxSignedManifestBytes = 64 * 1024;
constexpr uint64_t kMaxSignatureFileBytes = 1024;

// True when the file at signaturePath holds a valid signature, under key, of the file
// at manifestPath. Otherwise false, with what went wrong in problem.
bool ManifestSignatureVerifies(const std::wstring& manifestPath, const std::wstring& signaturePath,
                               const ReleasePublicKey& key, std::wstring& problem);
