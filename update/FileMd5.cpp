#include "update/FileMd5.h"

#include "platform/Files.h"
#include "platform/Md5Stream.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

using platform::kMd5DigestSize;
constexpr size_t kChunkSize = 256 * 1024;

wchar_t LowerAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Digests this process has computed, by file identity, so a file checked twice in one
// run (after its fetch, then by a caller's own final check) is read once. An entry is
// used only while the file's stamp is unchanged, and only kept for a file whose last
// change was well before its reading began: the file system stamps changes with a
// coarse clock, so a write just after the reading could otherwise leave the stamp as
// it was.
class DigestMemo {
public:
    bool Find(const platform::FileStamp& stamp, uint8_t (&digest)[kMd5DigestSize]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.find({stamp.device, stamp.inode});
        if (it == m_entries.end() || !(it->second.stamp == stamp))
            return false;
        std::memcpy(digest, it->second.digest, sizeof digest);
        return true;
    }

    void Keep(const platform::FileStamp& stamp, int64_t readingBeganNs,
              const uint8_t (&digest)[kMd5DigestSize]) {
        constexpr int64_t kClockStepMarginNs = 100'000'000; // well above a kernel tick
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::pair<uint64_t, uint64_t> key{stamp.device, stamp.inode};
        if (stamp.changedNs > readingBeganNs - kClockStepMarginNs) {
            m_entries.erase(key);
            return;
        }
        Entry& entry = m_entries[key];
        entry.stamp = stamp;
        std::memcpy(entry.digest, digest, sizeof digest);
    }

private:
    struct Entry {
        platform::FileStamp stamp;
        uint8_t digest[kMd5DigestSize];
    };
    struct KeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
            return std::hash<uint64_t>()(key.second * 0x9E3779B97F4A7C15ull ^ key.first);
        }
    };
    std::mutex m_mutex;
    std::unordered_map<std::pair<uint64_t, uint64_t>, Entry, KeyHash> m_entries;
};

DigestMemo& Memo() {
    static DigestMemo* memo = new DigestMemo; // never destroyed: workers may still hash
    return *memo;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void ToHex(const uint8_t (&digest)[kMd5DigestSize], std::wstring& hexDigest) {
    static const wchar_t* const hex = L"0123456789abcdef";
    hexDigest.clear();
    for (uint8_t b : digest) {
        hexDigest += hex[b >> 4];
        hexDigest += hex[b & 15];
    }
}

} // namespace

FileMd5Result ComputeFileMd5(const std::wstring& path, std::wstring& hexDigest) {
    platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (!file)
        return FileMd5Result::NotOpened;
    uint8_t digest[kMd5DigestSize];
    if (Memo().Find(file.StampAtOpen(), digest)) {
        ToHex(digest, hexDigest);
        return FileMd5Result::Computed;
    }
    const int64_t readingBeganNs = NowNs();
    // One buffer per thread, reused for every file: allocating it per file costs more
    // than reading a small file. Not zero-filled, for the same reason.
    thread_local const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
    platform::Md5Stream md5;
    uint64_t total = 0;
    for (;;) {
        const int64_t got = file.Read(buffer.get(), kChunkSize);
        if (got < 0)
            return FileMd5Result::ReadFailed;
        if (got == 0)
            break;
        md5.Update(buffer.get(), static_cast<size_t>(got));
        total += static_cast<uint64_t>(got);
        // A short read that reaches the size the file had when opened is its end;
        // asking again would only be told so.
        if (static_cast<size_t>(got) < kChunkSize && total >= file.SizeAtOpen())
            break;
    }
    if (!md5.Finish(digest))
        return FileMd5Result::ReadFailed;
    Memo().Keep(file.StampAtOpen(), readingBeganNs, digest);
    ToHex(digest, hexDigest);
    return FileMd5Result::Computed;
}

bool Md5TextMatches(const std::wstring& listText, const std::wstring& hexDigest) {
    if (listText.size() != hexDigest.size())
        return false;
    for (size_t i = 0; i < listText.size(); ++i) {
        if (LowerAscii(listText[i]) != LowerAscii(hexDigest[i]))
            return false;
    }
    return true;
}

bool IsMd5Text(const std::wstring& text) {
    if (text.size() != 32)
        return false;
    for (wchar_t c : text) {
        const wchar_t lower = LowerAscii(c);
        if (!((lower >= L'0' && lower <= L'9') || (lower >= L'a' && lower <= L'f')))
            return false;
    }
    return true;
}
