#pragma once
// What a run with a release key knows about the release it installs.
#include "update/signed/ReleaseKey.h"
#include "update/signed/SignedFileList.h"
#include "update/signed/SignedManifest.h"

enum class ReleaseKeyState { None, Valid, Invalid };

struct SignedReleaseState {
    ReleaseKeyState key = ReleaseKeyState::None;
    ReleasePublicKey publicKey;
    // This run's manifest verified, its release is not older than the installation's,
    // and both lists arrived intact.
    bool accepted = false;
    SignedManifest manifest;
    SignedFileList files;       // every game file's size and SHA-256
    bool filesVerified = false; // the installation was checked against files in this run
};

// The key in force for a configured ReleaseKey value (see ChooseReleaseKeyText).
SignedReleaseState SignedReleaseStateFor(const std::wstring& configuredKey);
