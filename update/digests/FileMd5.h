#pragma once
// MD5 digests of installed files, read in chunks (files of any size, little memory).
#include <cstdint>
#include <string>
#include <vector>

enum class FileMd5Result { Computed, NotOpened, ReadFailed };

// The digest of the file's whole content as 32 lower-case hexadecimal digits.
FileMd5Result ComputeFileMd5(const std::wstring& path, std::wstring& hexDigest);

struct FileMd5Answer {
    FileMd5Result result = FileMd5Result::NotOpened;
    std::wstring hexDigest;
};
// ComputeFileMd5 of many files: the same answers, answers[i] for paths[i], with the
// files opened and read in batches (platform/FileBatches.h). Safe to call from several
// threads at once.
void ComputeFileMd5s(const std::vector<std::wstring>& paths, std::vector<FileMd5Answer>& answers);

// Whether an MD5 text of a list equals a digest, without regard to letter case.
bool Md5TextMatches(const std::wstring& listText, const std::wstring& hexDigest);

// Whether a text is an MD5 digest: exactly 32 hexadecimal digits, either case.
bool IsMd5Text(const std::wstring& text);

// Bytes ComputeFileMd5 has read from files in this process so far (digests answered
// from the record of digests already taken read nothing).
uint64_t FileMd5BytesRead();
