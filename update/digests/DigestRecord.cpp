#include "update/digests/DigestRecord.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Bits of a fixed map, set and tested without a lock: a clear bit proves that nothing was
// set for its key since the last clearing; a set one may be another key's. A test that
// races with the setting of its bit may see it clear, which only costs the caller the
// work the bit would have spared.
template <size_t kBits> class LockFreeBits {
public:
    void Set(uint64_t hash) {
        m_words[(hash % kBits) / 64].fetch_or(Mask(hash), std::memory_order_relaxed);
    }
    bool MaySee(uint64_t hash) const {
        return (m_words[(hash % kBits) / 64].load(std::memory_order_relaxed) & Mask(hash)) != 0;
    }
    void Clear() {
        for (auto& word : m_words)
            word.store(0, std::memory_order_relaxed);
    }

private:
    static uint64_t Mask(uint64_t hash) { return uint64_t{1} << ((hash % kBits) % 64); }
    std::atomic<uint64_t> m_words[kBits / 64] = {};
};

class DigestTable {
public:
    bool Find(const platform::FileStamp& stamp, uint8_t (&digest)[platform::kMd5DigestSize]) {
        // Most files a long check opens have no digest here: the bits of the kept
        // identities answer that without the lock and the table's cache misses.
        if (!m_identities.MaySee(IdentityHash(stamp)))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* entry = At(stamp);
        if (!entry || !entry->hasMd5)
            return false;
        std::memcpy(digest, entry->md5, sizeof digest);
        return true;
    }

    bool FindSha256(const platform::FileStamp& stamp, uint8_t (&digest)[platform::kSha256Size]) {
        if (!m_identities.MaySee(IdentityHash(stamp)))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* entry = At(stamp);
        if (!entry || !entry->hasSha256)
            return false;
        std::memcpy(digest, entry->sha256, sizeof digest);
        return true;
    }

    // Keeps the digest when the file already has an entry or the table holds fewer than
    // limit entries; false when it was not kept.
    bool KeepIfRoom(const platform::FileStamp& stamp,
                    const uint8_t (&digest)[platform::kMd5DigestSize], size_t limit) {
        return KeepInEntryIfRoom(stamp, limit, [&](Entry& entry) {
            entry.hasMd5 = true;
            std::memcpy(entry.md5, digest, sizeof digest);
        });
    }

    bool KeepSha256IfRoom(const platform::FileStamp& stamp,
                          const uint8_t (&digest)[platform::kSha256Size], size_t limit) {
        return KeepInEntryIfRoom(stamp, limit, [&](Entry& entry) {
            entry.hasSha256 = true;
            std::memcpy(entry.sha256, digest, sizeof digest);
        });
    }

    void Forget(const platform::FileStamp& stamp) {
        // By identity alone: the stamp may have changed since.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase({stamp.device, stamp.inode});
        m_count.store(m_entries.size(), std::memory_order_relaxed);
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out, not cleared: clearing keeps the table's buckets.
        decltype(m_entries)().swap(m_entries);
        m_count.store(0, std::memory_order_relaxed);
        m_identities.Clear();
    }

    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    // The digests of one file with one stamp; a digest of another stamp replaces them all.
    struct Entry {
        platform::FileStamp stamp;
        bool hasMd5 = false;
        bool hasSha256 = false;
        uint8_t md5[platform::kMd5DigestSize];
        uint8_t sha256[platform::kSha256Size];
    };

    template <typename Fill>
    bool KeepInEntryIfRoom(const platform::FileStamp& stamp, size_t limit, const Fill& fill) {
        // A full table refuses a file it has no entry for without taking the lock: a
        // check of millions of files asks for each of them.
        if (m_count.load(std::memory_order_relaxed) >= limit &&
            !m_identities.MaySee(IdentityHash(stamp)))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= limit && !m_entries.contains({stamp.device, stamp.inode}))
            return false;
        fill(Stamped(stamp));
        return true;
    }

    const Entry* At(const platform::FileStamp& stamp) const {
        const auto it = m_entries.find({stamp.device, stamp.inode});
        return it == m_entries.end() || !(it->second.stamp == stamp) ? nullptr : &it->second;
    }

    Entry& Stamped(const platform::FileStamp& stamp) {
        m_identities.Set(IdentityHash(stamp));
        Entry& entry = m_entries[{stamp.device, stamp.inode}];
        m_count.store(m_entries.size(), std::memory_order_relaxed);
        if (!(entry.stamp == stamp)) {
            entry = Entry();
            entry.stamp = stamp;
        }
        return entry;
    }

    struct KeyHash {
        size_t operator()(const std::pair<uint64_t, uint64_t>& key) const {
            return std::hash<uint64_t>()(key.second * 0x9E3779B97F4A7C15ull ^ key.first);
        }
    };
    static uint64_t IdentityHash(const platform::FileStamp& stamp) {
        return (stamp.inode * 0x9E3779B97F4A7C15ull ^ stamp.device * 0xC2B2AE3D27D4EB4Full) >> 32;
    }
    std::mutex m_mutex;
    std::unordered_map<std::pair<uint64_t, uint64_t>, Entry, KeyHash> m_entries;
    LockFreeBits<size_t{1} << 21> m_identities; // 256 KiB
    std::atomic<size_t> m_count{0};             // m_entries.size(), read without the lock
};

// The paths digests were recorded under, as bits of a fixed map of their hashes: a clear
// bit proves that none was; a set one may be another path's. Fixed in size, so a run of
// millions of files fills it (every check then looks up first, as without it) instead of
// growing with the list.
class RecordedPaths {
public:
    void Note(const std::wstring& path) { m_bits.Set(Hash(path)); }
    bool May(const std::wstring& path) const { return m_bits.MaySee(Hash(path)); }
    void Clear() { m_bits.Clear(); }

private:
    // FNV-1a over the path with ASCII case and separators folded.
    static uint64_t Hash(const std::wstring& path) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (wchar_t c : path) {
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            else if (c == L'/')
                c = L'\\';
            hash = (hash ^ static_cast<uint64_t>(c)) * 0x100000001b3ull;
        }
        return hash;
    }

    LockFreeBits<size_t{1} << 21> m_bits; // 256 KiB
};

RecordedPaths& Paths() {
    static RecordedPaths* paths = new RecordedPaths; // never destroyed, like the table
    return *paths;
}

DigestTable& Table() {
    static DigestTable* table = new DigestTable; // never destroyed: workers may still hash
    return *table;
}

} // namespace

bool FindRecordedMd5(const platform::FileStamp& stamp,
                     uint8_t (&digest)[platform::kMd5DigestSize]) {
    return Table().Find(stamp, digest);
}

bool RecordReadMd5(const platform::FileStamp& stamp, int64_t readingBeganNs,
                   const uint8_t (&digest)[platform::kMd5DigestSize]) {
    // A file changed shortly before its reading began may be changed again within the
    // same step of the file system's clock, leaving the stamp as it was.
    constexpr int64_t kClockStepMarginNs = 100'000'000; // well above a kernel tick
    if (stamp.changedNs > readingBeganNs - kClockStepMarginNs) {
        Table().Forget(stamp);
        return false;
    }
    return Table().KeepIfRoom(stamp, digest, kReadDigestsKept);
}

bool RecordWrittenMd5(const std::wstring& path, const uint8_t (&digest)[platform::kMd5DigestSize]) {
    // The file's stamp is all that is needed: looked up, not opened.
    platform::FileStamp stamp;
    if (!platform::LookUpReadableFile(path, stamp))
        return false;
    if (!RecordWrittenMd5(stamp, digest))
        return false;
    NoteRecordedMd5Path(path);
    return true;
}

bool FindRecordedSha256(const platform::FileStamp& stamp,
                        uint8_t (&digest)[platform::kSha256Size]) {
    return Table().FindSha256(stamp, digest);
}

bool RecordWrittenSha256(const std::wstring& path, const uint8_t (&digest)[platform::kSha256Size]) {
    platform::FileStamp stamp;
    if (!platform::LookUpReadableFile(path, stamp))
        return false;
    if (!Table().KeepSha256IfRoom(stamp, digest, kWrittenDigestsKept))
        return false;
    NoteRecordedMd5Path(path);
    return true;
}

bool RecordWrittenMd5(const platform::FileStamp& stampOnceWritten,
                      const uint8_t (&digest)[platform::kMd5DigestSize]) {
    return Table().KeepIfRoom(stampOnceWritten, digest, kWrittenDigestsKept);
}

void ForgetRecordedMd5(const std::wstring& path) {
    const platform::ReadOnlyFile file = platform::ReadOnlyFile::Open(path);
    if (file)
        Table().Forget(file.StampAtOpen());
}

bool MayHaveRecordedMd5(const std::wstring& path) {
    return Paths().May(path);
}

void NoteRecordedMd5Path(const std::wstring& path) {
    Paths().Note(path);
}

void ForgetAllRecordedMd5() {
    Table().Clear();
    Paths().Clear();
}

size_t RecordedMd5Count() {
    return Table().Count();
}
