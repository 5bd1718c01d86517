#pragma once
// The newest key statement this installation accepted, kept beside the installed game
// ("varnoq-keys-accepted.txt"): the root the launcher was configured with (the chain's
// start), the statement's version and the root it named. A later run walks on from
// that root and refuses a statement older than that version, so a host cannot serve an
// older statement again (one that still names a replaced, perhaps stolen, key).
#include "update/signed/ReleaseKey.h"

#include <cstdint>
#include <string>

extern const wchar_t* const kKeyRecordFile;

struct KeyRecord {
    ReleasePublicKey anchor; // the configured root the chain was walked from
    int64_t version = 0;     // 0: no statement accepted yet
    ReleasePublicKey root;   // the root the accepted statement named
};

enum class KeyRecordRead { Missing, Read, Damaged };

KeyRecordRead ReadKeyRecord(const std::wstring& installDir, KeyRecord& record);

// Written whole or not at all; false when it could not be written.
bool WriteKeyRecord(const std::wstring& installDir, const KeyRecord& record);
