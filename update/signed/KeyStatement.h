#pragma once
// The operator's key statement: which release keys may sign releases, signed by the
// root key that launchers are configured with. Published as "varnoq-keys.txt" at the
// site's top (it changes with every rotation, like the manifest) with its detached
// signatures in "varnoq-keys.txt.sig", and every version N kept for good as
// "varnoq-keys/N.txt" and "varnoq-keys/N.txt.sig", so that a launcher that missed a
// change of root can walk from the root it holds to the current one.
//
// The statement is "key:value" lines of ASCII:
//   varnoq-keys:1            the format
//   version:N                grows with every statement the operator makes
//   expires:S                seconds since 1970 (UTC) after which it is refused
//   root:<base64>            the root key that signs this statement and the next one
//   releasekeys:<base64>[,<base64>...]  the keys that may sign releases
//   releasefloor:R           the release number a launcher returns its floor to when it
//                            accepts this statement as newer than the one it had
// The signature file holds one base64 Ed25519 signature of the statement's exact bytes
// a line: the root's, and for a statement that names a new root the previous root's too.
#include "update/signed/ReleaseKey.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const wchar_t* kKeyStatementName = L"varnoq-keys.txt";
inline constexpr const wchar_t* kKeyStatementFolder = L"varnoq-keys/";
// Upper bounds: anything larger is not what the publisher writes.
constexpr uint64_t kMaxKeyStatementBytes = 16 * 1024;
constexpr uint64_t kMaxKeySignaturesBytes = 1024;
constexpr int kMaxSignaturesPerStatement = 4;
constexpr int kMaxReleaseKeysPerStatement = 8;

struct KeyStatement {
    int64_t version = 0;
    int64_t expires = 0;
    ReleasePublicKey root;
    std::vector<ReleasePublicKey> releaseKeys;
    int64_t releaseFloor = 0; // 0: none given
};

bool SameKey(const ReleasePublicKey& a, const ReleasePublicKey& b);

// Reads a statement's bytes; false with the first missing or malformed line in problem.
bool ParseKeyStatement(const std::string& bytes, KeyStatement& out, std::wstring& problem);

// Whether one line of signatures (at most kMaxSignaturesPerStatement lines) is key's
// signature of bytes.
bool SignedByKey(const std::string& bytes, const std::string& signatures,
                 const ReleasePublicKey& key);
