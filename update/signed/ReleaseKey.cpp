/*
 * Picks the root key's text by precedence and decodes key text into raw bytes. The choice tests
 * only for emptiness: a configured text that is no valid key is still chosen, with no fallback to
 * the built-in one.
 */
#include "update/signed/ReleaseKey.h"

#include "BuildSettings.h"
#include "sys/Base64.h"

#include <algorithm>
#include <vector>

ChosenRootKey ChooseRootKeyText(const std::wstring& configuredRoot,
                                const std::wstring& configuredRelease) {
    if (!configuredRoot.empty())
        return {configuredRoot, L"ReleaseRootKey"};
    if (!configuredRelease.empty())
        return {configuredRelease, L"ReleaseKey"};
    if (const std::wstring root = VARNOQ_RELEASE_ROOT_KEY; !root.empty())
        return {root, L"ReleaseRootKey"};
    return {VARNOQ_RELEASE_KEY, L"ReleaseKey"};
}

bool ParseReleaseKey(const std::wstring& text, ReleasePublicKey& key) {
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(text, bytes) || bytes.size() != platform::kEd25519PublicKeySize)
        return false;
    // Reached only with the exact size, so a failed parse leaves key unchanged.
    std::copy(bytes.begin(), bytes.end(), key.bytes);
    return true;
}
