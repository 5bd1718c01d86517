#pragma once
// Which keys may sign a release, chosen from the resource host's key statement and the
// root this installation holds; shared by the game update and the launcher's own update.
#include "update/signed/ReleaseKey.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Fetches one file below the resource host's top (name, then query) whole into bytes;
// false when it is absent, failed, or is no key file at all.
using KeyFileFetch = std::function<bool(const std::wstring& name, const std::wstring& query,
                                        uint64_t limit, std::string& bytes)>;

struct ReleaseKeyChoice {
    std::vector<ReleasePublicKey> keys; // the keys a manifest must be signed with
    std::wstring keysName;              // how a message names them
};

struct KeyChainPlace {
    ReleasePublicKey anchor;                   // the configured root (or release key)
    const wchar_t* keySetting = L"ReleaseKey"; // where it came from, for messages
    // The installation whose record of the accepted statement the walk starts from;
    // empty: from the configured root alone.
    std::wstring installDir;
    // Whether a newer statement is recorded (and its release floor applied) there.
    bool recordAccepted = true;
};

// False with the refusal in problem: no statement where one was accepted before, an
// older or expired statement, or one the held root does not lead to.
bool ChooseReleaseKeysFrom(const KeyFileFetch& fetch, const KeyChainPlace& place,
                           ReleaseKeyChoice& choice, std::wstring& problem);
