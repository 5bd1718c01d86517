#include "update/DigestRecord.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

class DigestTable {
public:
    bool Find(const platform::FileStamp& stamp, uint8_t (&digest)[platform::kMd5DigestSize]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* entry = At(stamp);
        if (!entry || !entry->hasMd5)
            return false;
        std::memcpy(digest, entry->md5, sizeof digest);
        return true;
    }

    bool FindSha256(const platform::FileStamp& stamp, uint8_t (&digest)[platform::kSha256Size]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Entry* entry = At(stamp);
        if (!entry || !entry->hasSha256)
            return false;
        std::memcpy(digest, entry->sha256, sizeof digest);
        return true;
    }

    void Keep(const platform::FileStamp& stamp, const uint8_t (&digest)[platform::kMd5DigestSize]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& entry = Stamped(stamp);
        entry.hasMd5 = true;
        std::memcpy(entry.md5, digest, sizeof digest);
    }

    void KeepSha256(const platform::FileStamp& stamp,
                    const uint8_t (&digest)[platform::kSha256Size]) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Entry& entry = Stamped(stamp);
        entry.hasSha256 = true;
        std::memcpy(entry.sha256, digest, sizeof digest);
    }

    void Forget(const platform::FileStamp& stamp) {
        // By identity alone: the stamp may have changed since.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase({stamp.device, stamp.inode});
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out, not cleared: clearing keeps the table's buckets.
        decltype(m_entries)().swap(m_entries);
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

    const Entry* At(const platform::FileStamp& stamp) const {
        const auto it = m_entries.find({stamp.device, stamp.inode});
        return it == m_entries.end() || !(it->second.stamp == stamp) ? nullptr : &it->second;
    }

    Entry& Stamped(const platform::FileStamp& stamp) {
        Entry& entry = m_entries[{stamp.device, stamp.inode}];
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
    std::mutex m_mutex;
    std::unordered_map<std::pair<uint64_t, uint64_t>, Entry, KeyHash> m_entries;
};

// The paths digests were recorded under, as bits of a fixed map of their hashes: a clear
// bit proves that none was; a set one may be another path's. Fixed in size, so a run of
// millions of files fills it (every check then looks up first, as without it) instead of
// growing with the list.
class RecordedPaths {
public:
    void Note(const std::wstring& path) {
        const uint64_t bit = Bit(path);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bits.empty())
            m_bits.assign(kBits / 64, 0);
        m_bits[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    bool May(const std::wstring& path) {
        const uint64_t bit = Bit(path);
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_bits.empty() && (m_bits[bit / 64] & (uint64_t{1} << (bit % 64))) != 0;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<uint64_t>().swap(m_bits);
    }

private:
    static constexpr uint64_t kBits = uint64_t{1} << 20; // 128 KiB

    // FNV-1a over the path with ASCII case and separators folded.
    static uint64_t Bit(const std::wstring& path) {
        uint64_t hash = 0xcbf29ce484222325ull;
        for (wchar_t c : path) {
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            else if (c == L'/')
                c = L'\\';
            hash = (hash ^ static_cast<uint64_t>(c)) * 0x100000001b3ull;
        }
        return hash % kBits;
    }

    std::mutex m_mutex;
    std::vector<uint64_t> m_bits;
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

void RecordReadMd5(const platform::FileStamp& stamp, int64_t readingBeganNs,
                   const uint8_t (&digest)[platform::kMd5DigestSize]) {
    // A file changed shortly before its reading began may be changed again within the
    // same step of the file system's clock, leaving the stamp as it was.
    constexpr int64_t kClockStepMarginNs = 100'000'000; // well above a kernel tick
    if (stamp.changedNs > readingBeganNs - kClockStepMarginNs) {
        Table().Forget(stamp);
        return;
    }
    Table().Keep(stamp, digest);
}

bool RecordWrittenMd5(const std::wstring& path, const uint8_t (&digest)[platform::kMd5DigestSize]) {
    // The file's stamp is all that is needed: looked up, not opened.
    platform::FileStamp stamp;
    if (!platform::LookUpReadableFile(path, stamp))
        return false;
    RecordWrittenMd5(stamp, digest);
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
    Table().KeepSha256(stamp, digest);
    NoteRecordedMd5Path(path);
    return true;
}

void RecordWrittenMd5(const platform::FileStamp& stampOnceWritten,
                      const uint8_t (&digest)[platform::kMd5DigestSize]) {
    Table().Keep(stampOnceWritten, digest);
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
