/*
 * Remembers what each installed file looked like when its MD5 was last known right, so that a
 * later run can tell an untouched file without hashing it. ReadFileRecord turns file lines into
 * three 64-bit numbers each and hands them to KnownFiles; Matches turns a path, a stamp and an MD5
 * text into the same numbers and compares, so both sides must use the same hash functions.
 * KnownFiles is searched by halves, so Seal has to run between the last Add and the first Matches.
 * Writing goes through WriteFileRecord, whose caller supplies the file lines.
 */
#include "update/records/FileRecord.h"

#include "platform/Md5Stream.h"
#include "platform/Text.h"
#include "update/digests/HexDigest.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/lists/ListTextHash.h"
#include "update/manifest/HostTextFile.h"
#include "update/records/RecordFile.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

const wchar_t* const kFileRecordFile = L"varnoq-files.txt";

namespace {

constexpr const wchar_t* kFormatKey = L"\\varnoq-files";
constexpr const wchar_t* kFormat = L"1";
constexpr const wchar_t* kListKey = L"\\list";
// One line per listed file, each a little longer than the list's own.
constexpr HostTextLimits kRecordLimits{1024ull * 1024 * 1024, 4 * 1024, 4'000'002};

std::string StampText(const platform::FileStamp& stamp) {
    return std::to_string(stamp.size) + ":" + std::to_string(stamp.modifiedNs) + ":" +
           std::to_string(stamp.changedNs) + ":" + std::to_string(stamp.device) + ":" +
           std::to_string(stamp.inode);
}

// Reads the next ":"-separated decimal field of text from pos (an optional minus sign,
// then digits), without converting the line.
template <typename Number> bool NextNumber(std::wstring_view text, size_t& pos, Number& value) {
    // Works on a copy of pos, so a refused field leaves pos and value as they were.
    size_t at = pos;
    const bool negative = at < text.size() && text[at] == L'-';
    if (negative)
        ++at;
    const size_t digitsFrom = at;
    uint64_t magnitude = 0;
    for (; at < text.size() && text[at] != L':'; ++at) {
        // A twentieth digit is refused: nineteen nines are still below 2^64, so magnitude cannot
        // wrap.
        if (text[at] < L'0' || text[at] > L'9' || at - digitsFrom >= 19)
            return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[at] - L'0');
    }
    if (at == digitsFrom || (negative && std::is_unsigned_v<Number>))
        return false;
    value = negative ? static_cast<Number>(-static_cast<int64_t>(magnitude))
                     : static_cast<Number>(magnitude);
    // Steps past the colon, or to one past the end when the text ran out: in "5:7" the first field
    // leaves pos at 2 and the second at 4, which is size + 1.
    pos = at + 1;
    return true;
}

// The fifth field must end the text, and only then is pos one past the end: a trailing colon
// leaves it at text.size() and a sixth field lower still. On false, stamp may be partly filled.
bool ParseStamp(std::wstring_view text, size_t pos, platform::FileStamp& stamp) {
    return NextNumber(text, pos, stamp.size) && NextNumber(text, pos, stamp.modifiedNs) &&
           NextNumber(text, pos, stamp.changedNs) && NextNumber(text, pos, stamp.device) &&
           NextNumber(text, pos, stamp.inode) && pos == text.size() + 1;
}

} // namespace

uint64_t StampKey(const platform::FileStamp& stamp) {
    uint64_t key = MixHashBits(stamp.size + 0x9e3779b97f4a7c15ull);
    // Each field is mixed into the key so far, so the same number counts differently in another
    // field.
    for (const uint64_t field : {static_cast<uint64_t>(stamp.modifiedNs),
                                 static_cast<uint64_t>(stamp.changedNs), stamp.device, stamp.inode})
        key = MixHashBits(key ^ (field + 0x9e3779b97f4a7c15ull));
    return key;
}

bool Md5TextBytes(const std::wstring& text, uint8_t (&bytes)[16]) {
    return ParseHexDigest(text, bytes, sizeof bytes);
}

bool Md5Key(const std::wstring& text, uint64_t& key) {
    uint8_t bytes[16];
    if (!Md5TextBytes(text, bytes))
        return false;
    // The first byte ends up highest: a digest starting 0123456789abcdef gives 0x0123456789abcdef.
    key = 0;
    for (size_t i = 0; i < 8; ++i)
        key = key << 8 | bytes[i];
    return true;
}

void KnownFiles::Seal() {
    // Stable, so that of equal paths the one added last ends last, and is kept; compacted
    // in place (a list of millions of files holds tens of MB here).
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const KnownFile& a, const KnownFile& b) { return a.path < b.path; });
    size_t kept = 0;
    // Keeps an entry only when the next has another path: 3, 3, 5 keeps the second 3 and the 5.
    // kept never gets ahead of i, so no entry is overwritten before it is read.
    for (size_t i = 0; i < m_files.size(); ++i)
        if (i + 1 == m_files.size() || m_files[i + 1].path != m_files[i].path)
            m_files[kept++] = m_files[i];
    m_files.resize(kept);
}

// The new files go behind the known ones, which is what makes them win in Seal. An empty more
// returns before Seal, so files put in with Add still need a Seal of their own.
void KnownFiles::Absorb(KnownFiles&& more) {
    if (more.m_files.empty())
        return;
    // Taken over whole when nothing is known yet (every file hashed): no second copy.
    if (m_files.empty())
        m_files.swap(more.m_files);
    else
        m_files.insert(m_files.end(), more.m_files.begin(), more.m_files.end());
    // Swapped with an empty vector because clear() would hold on to the memory while Seal sorts.
    std::vector<KnownFile>().swap(more.m_files);
    Seal();
}

bool KnownFiles::Matches(uint64_t pathHash, uint64_t stampKey, const std::wstring& md5) const {
    const auto it =
        std::lower_bound(m_files.begin(), m_files.end(), pathHash,
                         [](const KnownFile& file, uint64_t path) { return file.path < path; });
    if (it == m_files.end() || it->path != pathHash || it->stamp != stampKey)
        return false;
    uint64_t listed = 0;
    return Md5Key(md5, listed) && listed == it->md5;
}

bool KnownFiles::Matches(const std::wstring& path, const platform::FileStamp& stamp,
                         const std::wstring& md5) const {
    return Matches(ListTextHash(path), StampKey(stamp), md5);
}

// The empty result works as a refusal further on: ReadFileRecord never returns Read for it and
// WriteFileRecord fails.
std::wstring SavedListDigest(const std::wstring& listPath) {
    platform::Md5Stream md5;
    uint8_t digest[platform::kMd5DigestSize];
    if (CheckHostTextFile(listPath, L':', kLaunchListLimits, &md5) != HostTextRead::Read ||
        !md5.Finish(digest))
        return L"";
    return Md5BodyCheck::HexText(digest);
}

FileRecordRead ReadFileRecord(const std::wstring& installDir, const std::wstring& listDigest,
                              KnownFiles& known) {
    known.Clear();
    // Room for as many lines as the record can hold (the shortest line is about 45
    // bytes), taken at once: the pages not needed are never touched, and growing by
    // copying would hold the record twice for a moment.
    platform::FileStamp recordStamp;
    // A record of 4,500,000 bytes reserves 100,001 entries.
    if (platform::LookUpReadableFile(installDir + kFileRecordFile, recordStamp))
        known.Reserve(static_cast<size_t>(
            std::min<uint64_t>(recordStamp.size / 45 + 1, kRecordLimits.maxEntries)));
    bool plausible = true;
    bool formatSeen = false;
    bool listSeen = false;
    uint32_t lines = 0;
    const HostTextRead read = ForEachHostTextEntry(
        installDir + kFileRecordFile, L':', kRecordLimits,
        [&](std::wstring&& key, std::wstring&& value, uint32_t) {
            // The callback cannot stop the walk, so after the first bad line the rest are passed
            // over.
            if (!plausible)
                return;
            ++lines;
            // The format line first, then the list's, then the files.
            if (lines == 1) {
                plausible = key == kFormatKey && value == kFormat;
                formatSeen = plausible;
                return;
            }
            if (lines == 2) {
                plausible = key == kListKey && !listDigest.empty() && value == listDigest;
                listSeen = plausible;
                return;
            }
            KnownFile file;
            platform::FileStamp stamp;
            // The value is 32 hex digits, a colon at index 32 and the stamp from 33 on. The size
            // test comes first so that value[32] exists; a value of exactly 33 characters passes
            // it and fails in ParseStamp for want of a number.
            if (key.empty() || key.front() == L'\\' || value.size() < 33 || value[32] != L':' ||
                !Md5Key(value.substr(0, 32), file.md5) || !ParseStamp(value, 33, stamp)) {
                plausible = false;
                return;
            }
            file.path = ListTextHash(key);
            file.stamp = StampKey(stamp);
            known.Add(file);
        });
    // A record that is there but cannot be opened is not Missing; it falls through to Damaged.
    if (read == HostTextRead::NotOpened &&
        platform::GetFileAttributes(installDir + kFileRecordFile) ==
            platform::kInvalidFileAttributes) {
        known.Clear();
        return FileRecordRead::Missing;
    }
    // The two flags catch a record of fewer than two lines, which leaves plausible true. Files
    // added before a bad line are dropped again.
    if (read != HostTextRead::Read || !plausible || !formatSeen || !listSeen) {
        known.Clear();
        return FileRecordRead::Damaged;
    }
    known.Seal();
    return FileRecordRead::Read;
}

// Has to stay readable by ReadFileRecord, which gives up the whole record for one path that is
// empty or starts with a backslash.
std::string FileRecordLine(const std::wstring& path, const std::wstring& md5,
                           const platform::FileStamp& stamp) {
    return platform::ToUtf8(path) + ":" + platform::ToUtf8(md5) + ":" + StampText(stamp) + "\n";
}

bool WriteFileRecord(
    const std::wstring& installDir, const std::wstring& listDigest,
    const std::function<bool(const std::function<bool(const std::string&)>&)>& lines) {
    return WriteRecordWhole(installDir + kFileRecordFile, [&](std::FILE* out) {
        const auto write = [out](const std::string& line) {
            return std::fwrite(line.data(), 1, line.size(), out) == line.size();
        };
        // lines must pass on a false from write, as only its own result is seen here. On any false
        // the earlier record stays in place.
        return !listDigest.empty() &&
               write("\\varnoq-files:1\n\\list:" + platform::ToUtf8(listDigest) + "\n") &&
               lines(write);
    });
}
