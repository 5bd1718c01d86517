#pragma once
// What identifies the bytes each installed file had when a run last knew them to be
// right: "varnoq-files.txt" beside the game, one line per file of the saved launch list
// with its MD5 and its stamp (size, modification and change times, file identity). A
// start compares each file's stamp, which the presence pass looks up anyway, with the
// record: a file whose stamp changed (cut short by a power cut, replaced, touched) is
// hashed, and fetched again in the same run when it is damaged.
//
// The record belongs to one saved list: it names that list's MD5, and a list changed
// since (by hand, or by a run killed between the list and the record) makes the whole
// record count as damaged, so every file is hashed.
//
// Lines: "\varnoq-files:1", "\list:<md5 of the saved list>", then
// "<path>:<md5>:<stamp>" with the stamp as
// "<size>:<modified ns>:<changed ns>:<device>:<inode>" (a list path never starts with a
// backslash nor holds a colon).
#include "platform/Files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The file name appended to the installation folder (after its backslash).
extern const wchar_t* const kFileRecordFile;

// A file known right, as compact as a list of millions of them needs (24 bytes).
struct KnownFile {
    uint64_t path = 0;  // ListTextHash of the list's path
    uint64_t stamp = 0; // StampKey of the file's stamp
    uint64_t md5 = 0;   // Md5Key of its MD5
};

// The first 64 bits of an MD5 text's digest (MD5's bits are evenly spread: another
// digest for the same path matches them by accident once in 2^64); false when the text
// is no MD5 digest.
bool Md5Key(const std::wstring& text, uint64_t& key);

// 64 bits that change with any field of the stamp.
uint64_t StampKey(const platform::FileStamp& stamp);

// The MD5 text of a list as 16 bytes; false when it is no MD5 digest.
bool Md5TextBytes(const std::wstring& text, uint8_t (&bytes)[16]);

// A sorted set of known files, looked up by path.
class KnownFiles {
public:
    void Add(const KnownFile& file) { m_files.push_back(file); }
    // Sorts; of a path added twice the later one counts.
    void Seal();
    // Adds the files of more (sealed again); they count over what was known of a path.
    void Absorb(KnownFiles&& more);
    // Whether path is known with this stamp and the list's MD5 text md5.
    bool Matches(uint64_t pathHash, uint64_t stampKey, const std::wstring& md5) const;
    bool Matches(const std::wstring& path, const platform::FileStamp& stamp,
                 const std::wstring& md5) const;
    size_t Size() const { return m_files.size(); }
    void Clear() { std::vector<KnownFile>().swap(m_files); }
    void Reserve(size_t files) { m_files.reserve(files); }

private:
    std::vector<KnownFile> m_files;
};

enum class FileRecordRead { Missing, Damaged, Read };

// The MD5 of a saved list as the record names it (lower-case hex); empty when the list
// cannot be read whole within its limits.
std::wstring SavedListDigest(const std::wstring& listPath);

// Reads installDir's record into known (sealed); Read only when it is whole, plausible
// and names listDigest, the saved list's MD5 now. On anything else known is empty.
FileRecordRead ReadFileRecord(const std::wstring& installDir, const std::wstring& listDigest,
                              KnownFiles& known);

// One line of the record for a file.
std::string FileRecordLine(const std::wstring& path, const std::wstring& md5,
                           const platform::FileStamp& stamp);

// Writes the record of the saved list whose MD5 is listDigest: lines() is called with a
// writer for each file's line. Whole or not at all, on stable storage when true.
bool WriteFileRecord(
    const std::wstring& installDir, const std::wstring& listDigest,
    const std::function<bool(const std::function<bool(const std::string&)>&)>& lines);
