#include "update/signed/ReleaseKey.h"

#include "BuildSettings.h"
#include "sys/Base64.h"

#include <algorithm>
#include <vector>

std::wstring ChooseReleaseKeyText(const std::wstring& configured) {
    return configured.empty() ? std::wstring(VARNOQ_RELEASE_KEY) : configured;
}

bool ParseReleaseKey(const std::wstring& text, ReleasePublicKey& key) {
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(text, bytes) || bytes.size() != platform::kEd25519PublicKeySize)
        return false;
    std::copy(bytes.begin(), bytes.end(), key.bytes);
    return true;
}
