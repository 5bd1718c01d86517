#pragma once
// The detached signature of the version manifest ("<manifest name>.sig": one line, the
// base64 of the 64-byte Ed25519 signature of the manifest's exact bytes).
#include "update/signed/ReleaseKey.h"

#include <string>
#include <vector>

// Upper bounds: anything larger is not what the publisher writes.
constexpr uint64_t kMaxSignedManifestBytes = 64 * 1024;
constexpr uint64_t kMaxSignatureFileBytes = 1024;

// True when the file at signaturePath holds a valid signature, under one of keys, of
// the file at manifestPath. Otherwise false, with what went wrong in problem; keysName
// names the keys there ("the release key").
bool ManifestSignatureVerifies(const std::wstring& manifestPath, const std::wstring& signaturePath,
                               const std::vector<ReleasePublicKey>& keys,
                               const std::wstring& keysName, std::wstring& problem);
