#include "update/records/FileRecord.h"

#include "platform/Md5Stream.h"
#include "platform/Text.h"
#include "update/digests/Md5BodyCheck.h"
#include "update/lists/ListTextHash.h"
#include "update/manifest/HostTextFile.h"
#include "update/records/RecordFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>

const wchar_t* const kFileRecordFile = L"varnoq-files.txt";

namespace {

constexpr const wchar_t* kFormatKey = L"\\varnoq-files";
constexpr const wchar_t* kFormat = L"1";
constexpr const wchar_t* kListKey = L"\\list";
// One line per listed file, each a little longer than the list's own.
constexpr HostTextLimits kRecordLimits{1024ull * 1024 * 1024, 4 * 1024, 4'000'002};

uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

std::string StampText(const platform::FileStamp& stamp) {
    return std::to_string(stamp.size) + ":" + std::to_string(stamp.modifiedNs) + ":" +
           std::to_string(stamp.changedNs) + ":" + std::to_string(stamp.device) + ":" +
           std::to_string(stamp.inode);
}

// Reads the next ":"-separated decimal field of text from pos.
template <typename Number> bool NextNumber(const std::string& text, size_t& pos, Number& value) {
    const size_t end = std::min(text.find(':', pos), text.size());
    const auto [ptr, ec] = std::from_chars(text.data() + pos, text.data() + end, value);
    if (ec != std::errc() || ptr != text.data() + end || end == pos)
        return false;
    pos = end + 1;
    return true;
}

bool ParseStamp(const std::string& text, size_t pos, platform::FileStamp& stamp) {
    return NextNumber(text, pos, stamp.size) && NextNumber(text, pos, stamp.modifiedNs) &&
           NextNumber(text, pos, stamp.changedNs) && NextNumber(text, pos, stamp.device) &&
           NextNumber(text, pos, stamp.inode) && pos == text.size() + 1;
}

} // namespace

uint64_t StampKey(const platform::FileStamp& stamp) {
    uint64_t key = Mix(stamp.size + 0x9e3779b97f4a7c15ull);
    for (const uint64_t field : {static_cast<uint64_t>(stamp.modifiedNs),
                                 static_cast<uint64_t>(stamp.changedNs), stamp.device, stamp.inode})
        key = Mix(key ^ (field + 0x9e3779b97f4a7c15ull));
    return key;
}

bool Md5TextBytes(const std::wstring& text, uint8_t (&bytes)[16]) {
    if (text.size() != 32)
        return false;
    for (size_t i = 0; i < 16; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

void KnownFiles::Seal() {
    // Stable, so that of equal paths the one added last ends last, and is kept; compacted
    // in place (a list of millions of files holds tens of MB here).
    std::stable_sort(m_files.begin(), m_files.end(),
                     [](const KnownFile& a, const KnownFile& b) { return a.path < b.path; });
    size_t kept = 0;
    for (size_t i = 0; i < m_files.size(); ++i)
        if (i + 1 == m_files.size() || m_files[i + 1].path != m_files[i].path)
            m_files[kept++] = m_files[i];
    m_files.resize(kept);
    m_files.shrink_to_fit();
}

bool KnownFiles::Matches(uint64_t pathHash, uint64_t stampKey, const std::wstring& md5) const {
    const auto it =
        std::lower_bound(m_files.begin(), m_files.end(), pathHash,
                         [](const KnownFile& file, uint64_t path) { return file.path < path; });
    if (it == m_files.end() || it->path != pathHash || it->stamp != stampKey)
        return false;
    uint8_t listed[16];
    return Md5TextBytes(md5, listed) && std::memcmp(listed, it->md5, sizeof listed) == 0;
}

bool KnownFiles::Matches(const std::wstring& path, const platform::FileStamp& stamp,
                         const std::wstring& md5) const {
    return Matches(ListTextHash(path), StampKey(stamp), md5);
}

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
    bool plausible = true;
    bool formatSeen = false;
    bool listSeen = false;
    uint32_t lines = 0;
    const HostTextRead read = ForEachHostTextEntry(
        installDir + kFileRecordFile, L':', kRecordLimits,
        [&](std::wstring&& key, std::wstring&& value, uint32_t) {
            if (!plausible)
                return;
            ++lines;
            // The format line first, then the list's, then the files.
            if (lines == 1) {
                plausible = key == kFormatKey && value == kFormat;
                formatSeen = plausible;
                return;
            }
            const std::string text = platform::ToUtf8(value);
            if (lines == 2) {
                plausible = key == kListKey && !listDigest.empty() && value == listDigest;
                listSeen = plausible;
                return;
            }
            KnownFile file;
            platform::FileStamp stamp;
            if (key.empty() || key.front() == L'\\' || text.size() < 33 || text[32] != ':' ||
                !Md5TextBytes(value.substr(0, 32), file.md5) || !ParseStamp(text, 33, stamp)) {
                plausible = false;
                return;
            }
            file.path = ListTextHash(key);
            file.stamp = StampKey(stamp);
            known.Add(file);
        });
    if (read == HostTextRead::NotOpened &&
        platform::GetFileAttributes(installDir + kFileRecordFile) ==
            platform::kInvalidFileAttributes) {
        known.Clear();
        return FileRecordRead::Missing;
    }
    if (read != HostTextRead::Read || !plausible || !formatSeen || !listSeen) {
        known.Clear();
        return FileRecordRead::Damaged;
    }
    known.Seal();
    return FileRecordRead::Read;
}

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
        return !listDigest.empty() &&
               write("\\varnoq-files:1\n\\list:" + platform::ToUtf8(listDigest) + "\n") &&
               lines(write);
    });
}
