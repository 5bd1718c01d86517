#pragma once
// The MD5 (and, for signed releases, SHA-256) digests this process has taken of files, kept by file
// identity with the stamp the file had (size, modification and change times). A later check of the
// same file answers from here without reading it while the stamp is unchanged; any write, rename or
// change of the file in between changes the stamp, and the file is read again.
//
// Two ways in:
// - a digest taken by reading a file (ComputeFileMd5) is kept only when the file had been
//   still for a while before its reading began, since the file system stamps changes
//   with a coarse clock;
// - a digest taken while this process wrote the file (an extracted package entry, a
//   downloaded single file) is kept with the stamp the file has once written, closed and
//   in its final place: RecordWrittenMd5.
#include "platform/Files.h"
#include "platform/Md5Stream.h"
#include "platform/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <string>

// True when a digest is recorded for this file identity and stamp.
bool FindRecordedMd5(const platform::FileStamp& stamp, uint8_t (&digest)[platform::kMd5DigestSize]);

// A digest read from the file whose stamp at open was `stamp`, its reading begun at
// readingBeganNs (ns since 1970). True when it was kept. Read digests are kept only
// while the record holds fewer than kReadDigestsKept files: a check of millions of
// files (about 130 bytes each here) would otherwise hold hundreds of MB, only to spare
// reading them again in a later check of the same process; the files beyond are read
// again then, as in a new process.
inline constexpr size_t kReadDigestsKept = size_t{1} << 17;
bool RecordReadMd5(const platform::FileStamp& stamp, int64_t readingBeganNs,
                   const uint8_t (&digest)[platform::kMd5DigestSize]);

// Digests of files this process wrote are kept while the record holds fewer than
// kWrittenDigestsKept files (about 70 MB): a package of millions of entries would
// otherwise hold hundreds of MB. The files beyond are read again by a later check.
inline constexpr size_t kWrittenDigestsKept = size_t{1} << 19;

// The digest of exactly the bytes this process has just written to the file at path.
// Call it once the file is complete, closed and in its final place (after a rename:
// a rename changes the stamp), before anything else may touch it: the stamp is taken
// now. False when the file cannot be looked up or the record is full (nothing is
// recorded).
bool RecordWrittenMd5(const std::wstring& path, const uint8_t (&digest)[platform::kMd5DigestSize]);

// The same with a stamp the caller took itself after the last write.
bool RecordWrittenMd5(const platform::FileStamp& stampOnceWritten,
                      const uint8_t (&digest)[platform::kMd5DigestSize]);

// The SHA-256 of exactly the bytes this process has just written to the file at path,
// under the same rule as RecordWrittenMd5; FindRecordedSha256 answers it for that stamp.
bool RecordWrittenSha256(const std::wstring& path, const uint8_t (&digest)[platform::kSha256Size]);
bool FindRecordedSha256(const platform::FileStamp& stamp, uint8_t (&digest)[platform::kSha256Size]);

// False only when no digest was recorded under this path (the spelling's case and
// separators aside): a check may then open the file straight away instead of looking
// its stamp up first. A digest recorded under another path of the same file is still
// found from the stamp of the opened file.
bool MayHaveRecordedMd5(const std::wstring& path);
// Notes that a digest of the file at path was recorded (RecordWrittenMd5 does).
void NoteRecordedMd5Path(const std::wstring& path);

// Drops whatever is recorded for the file at path, whatever its stamp.
void ForgetRecordedMd5(const std::wstring& path);

// Drops every recorded digest: for a process that lives on after its run (the launcher).
void ForgetAllRecordedMd5();
size_t RecordedMd5Count();
