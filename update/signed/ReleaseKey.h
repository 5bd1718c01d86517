#pragma once
// The key launchers start trusting from: the operator's root key (ReleaseRootKey=<base64>
// in the configuration, or built in with the VARNOQ_RELEASE_ROOT_KEY cache setting),
// which signs the key statement naming the release keys; or, as before root keys, a
// release key (ReleaseKey=, VARNOQ_RELEASE_KEY), taken as a root that trusts only
// itself until a statement signed by it names others. The configuration wins over the
// build, and a root key over a release key.
#include "platform/Ed25519.h"

#include <cstdint>
#include <string>

struct ReleasePublicKey {
    uint8_t bytes[platform::kEd25519PublicKeySize] = {};
};

struct ChosenRootKey {
    std::wstring text;                      // empty: no key at all
    const wchar_t* setting = L"ReleaseKey"; // the setting it came from, for messages
};

ChosenRootKey ChooseRootKeyText(const std::wstring& configuredRoot,
                                const std::wstring& configuredRelease);

// Base64 of exactly 32 bytes; false for anything else.
bool ParseReleaseKey(const std::wstring& text, ReleasePublicKey& key);
