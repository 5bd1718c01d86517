#pragma once
// The facts a signed manifest pins: its release number, the launch list, the SHA-256
// list and the package, each by size and SHA-256. Read only from a manifest whose
// signature verified.
#include "update/KeyValueMap.h"
#include "update/signed/SignedDigest.h"

#include <cstdint>
#include <string>

struct SignedManifest {
    int64_t release = 0;
    SignedDigest launchList;     // launchmd5.txt
    std::wstring sha256ListName; // the list of every file's SHA-256 and size
    SignedDigest sha256List;
    SignedDigest package; // vornet_<mainmini>.zip
};

// A file name that stays beside whatever names it: letters, digits, '.', '-' and '_'
// only, not "." or "..", at most 200 characters.
bool IsPlainFileName(const std::wstring& name);

// Fills out from the manifest's entries; false with the name of the first missing or
// malformed entry in problem. The list name must be a plain file name (no folder, no
// separator), so it cannot point anywhere but beside the manifest.
bool ReadSignedManifest(const KeyValueMap& manifest, SignedManifest& out, std::wstring& problem);
