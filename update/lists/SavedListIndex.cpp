#include "update/lists/SavedListIndex.h"

#include "update/lists/ListTextHash.h"

#include <algorithm>

HostTextRead SavedListIndex::Read(const std::wstring& path) {
    m_entries.clear();
    const HostTextRead read = ForEachHostTextEntry(
        path, L':', kLaunchListLimits, [this](std::wstring&& key, std::wstring&& md5, uint32_t) {
            m_entries.push_back({ListTextHash(key), ListTextHash(md5)});
        });
    if (read != HostTextRead::Read) {
        std::vector<Entry>().swap(m_entries);
        std::vector<uint32_t>().swap(m_buckets);
        m_bucketBits = 0;
        return read;
    }
    // File order is kept among lines of one path, so the last of them wins.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.path < b.path; });
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (i + 1 < m_entries.size() && m_entries[i + 1].path == m_entries[i].path)
            continue;
        m_entries[kept++] = m_entries[i];
    }
    m_entries.resize(kept);
    m_bucketBits = 0;
    while (m_bucketBits < 24 && (size_t{1} << m_bucketBits) < m_entries.size())
        ++m_bucketBits;
    m_buckets.assign((size_t{1} << m_bucketBits) + 1, 0);
    size_t at = 0;
    for (size_t bucket = 0; bucket < (size_t{1} << m_bucketBits); ++bucket) {
        m_buckets[bucket] = static_cast<uint32_t>(at);
        while (at < m_entries.size() && BucketOf(m_entries[at].path) == bucket)
            ++at;
    }
    m_buckets.back() = static_cast<uint32_t>(m_entries.size());
    return read;
}

size_t SavedListIndex::BucketOf(uint64_t hash) const {
    return m_bucketBits == 0 ? 0 : static_cast<size_t>(hash >> (64 - m_bucketBits));
}

std::optional<uint64_t> SavedListIndex::Find(uint64_t hash) const {
    const size_t bucket = BucketOf(hash);
    const auto end = m_entries.begin() + m_buckets[bucket + 1];
    const auto it = std::lower_bound(m_entries.begin() + m_buckets[bucket], end, hash,
                                     [](const Entry& e, uint64_t h) { return e.path < h; });
    if (it == end || it->path != hash)
        return std::nullopt;
    return it->md5;
}

std::optional<uint64_t> SavedListIndex::Md5TextHashOf(const std::wstring& path) const {
    if (m_entries.empty())
        return std::nullopt;
    return Find(ListTextHash(path));
}

void SavedListIndex::Md5TextHashesOf(std::span<const uint64_t> pathHashes,
                                     std::span<std::optional<uint64_t>> answers) const {
    if (m_entries.empty()) {
        for (std::optional<uint64_t>& answer : answers)
            answer.reset();
        return;
    }
    for (const uint64_t hash : pathHashes)
        __builtin_prefetch(&m_buckets[BucketOf(hash)]);
    for (const uint64_t hash : pathHashes)
        __builtin_prefetch(m_entries.data() + m_buckets[BucketOf(hash)]);
    for (size_t i = 0; i < pathHashes.size(); ++i)
        answers[i] = Find(pathHashes[i]);
}
