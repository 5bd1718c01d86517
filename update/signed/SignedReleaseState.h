#pragma once
// What a run with a release key knows about the release it installs.
#include "update/signed/ReleaseKey.h"
#include "update/signed/SignedFileList.h"
#include "update/signed/SignedManifest.h"

#include <vector>

enum class ReleaseKeyState { None, Valid, Invalid };

struct SignedReleaseState {
    ReleaseKeyState key = ReleaseKeyState::None;
    ReleasePublicKey publicKey;                // the configured root (or release key)
    const wchar_t* keySetting = L"ReleaseKey"; // where it came from, for messages
    // The keys this run's manifest must be signed with, and how a message names them.
    std::vector<ReleasePublicKey> releaseKeys;
    std::wstring releaseKeysName;
    // This run's manifest verified, its release is not older than the installation's,
    // and both lists arrived intact.
    bool accepted = false;
    SignedManifest manifest;
    SignedFileList files;       // every game file's size and SHA-256
    bool filesVerified = false; // the installation was checked against files in this run
};

// The key in force for the configured ReleaseRootKey and ReleaseKey values (see
// ChooseRootKeyText).
SignedReleaseState SignedReleaseStateFor(const std::wstring& configuredRoot,
                                         const std::wstring& configuredKey);
