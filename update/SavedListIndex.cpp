/*
 * Turns a saved list into a sorted array of hash pairs, one for each path hash, and finds a path's
 * MD5 hash by binary search; the texts are not kept.
 */
#include "update/SavedListIndex.h"

#include "update/ListTextHash.h"

#include <algorithm>

HostTextRead SavedListIndex::Read(const std::wstring& path) {
    m_entries.clear();
    const HostTextRead read = ForEachHostTextEntry(
        path, L':', kLaunchListLimits, [this](std::wstring&& key, std::wstring&& md5, uint32_t) {
            m_entries.push_back({ListTextHash(key), ListTextHash(md5)});
        });
    if (read != HostTextRead::Read) {
        // The swap gives up the storage too; a list that was not read whole answers nothing.
        std::vector<Entry>().swap(m_entries);
        return read;
    }
    // File order is kept among lines of one path, so the last of them wins.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.path < b.path; });
    size_t kept = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // Path hashes 5, 5, 9 keep the second 5 and the 9, so kept ends at 2.
        if (i + 1 < m_entries.size() && m_entries[i + 1].path == m_entries[i].path)
            continue;
        m_entries[kept++] = m_entries[i];
    }
    m_entries.resize(kept);
    return read;
}

std::optional<uint64_t> SavedListIndex::Md5TextHashOf(const std::wstring& path) const {
    const uint64_t hash = ListTextHash(path);
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), hash,
                                     [](const Entry& e, uint64_t h) { return e.path < h; });
    // The search may stop at a larger hash, which belongs to another path.
    if (it == m_entries.end() || it->path != hash)
        return std::nullopt;
    return it->md5;
}
