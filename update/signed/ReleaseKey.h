#pragma once
// The operator's public release key: ReleaseKey=<base64> in the configuration, or
// built in with the VARNOQ_RELEASE_KEY cache setting; the configuration wins.
#include "platform/Ed25519.h"

#include <cstdint>
#include <string>

struct ReleasePublicKey {
    uint8_t bytes[platform::kEd25519PublicKeySize] = {};
};

// The key text in force: the configured one when not empty, else the built-in one.
std::wstring ChooseReleaseKeyText(const std::wstring& configured);

// Base64 of exactly 32 bytes; false for anything else.
bool ParseReleaseKey(const std::wstring& text, ReleasePublicKey& key);
