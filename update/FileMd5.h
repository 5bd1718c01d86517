#pragma once
// MD5 digests of installed files, read in chunks (files of any size, little memory).
#include <cstdint>
#include <string>

enum class FileMd5Result { Computed, NotOpened, ReadFailed };

// The digest of the file's whole content as 32 lower-case hexadecimal digits.
FileMd5Result ComputeFileMd5(const std::wstring& path, std::wstring& hexDigest);

// Whether an MD5 text of a list equals a digest, without regard to letter case.
bool Md5TextMatches(const std::wstring& listText, const std::wstring& hexDigest);

// Whether a text is an MD5 digest: exactly 32 hexadecimal digits, either case.
bool IsMd5Text(const std::wstring& text);

// Bytes ComputeFileMd5 has read from files in this process so far (digests answered
// from the record of digests already taken read nothing).
uint64_t FileMd5BytesRead();
