#pragma once
// SHA-256 and size of an installed file, read in large chunks.
#include "update/signed/SignedDigest.h"

#include <cstdint>
#include <string>

enum class FileSha256Result { Computed, NotOpened, ReadFailed };

FileSha256Result ComputeFileSha256(const std::wstring& path, SignedDigest& digest);

// True when the file holds exactly the signed size and SHA-256. A file of another size
// is not read at all, nor one whose SHA-256 this process recorded while writing it
// (DigestRecord.h) and that has not changed since.
bool FileMatchesSignedDigest(const std::wstring& path, const SignedDigest& expected);

// Bytes read from files for SHA-256 digests in this process so far.
uint64_t FileSha256BytesRead();
