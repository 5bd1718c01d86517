#pragma once
// The saved launch list held compactly for the comparison with the published one: for
// each path (the last line of a path wins) the hashes of the path and of its MD5 text,
// sorted; 16 bytes an entry (and 4 for the buckets), so a list of 2,000,000 files takes
// 40 MiB instead of the hundreds of bytes an entry a map of texts takes.
#include "update/manifest/HostTextFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class SavedListIndex {
public:
    // Reads the list within the launch-list limits. On anything but Read the index is
    // empty (a list beyond the limits counts as holding nothing).
    HostTextRead Read(const std::wstring& path);

    // The hash of the MD5 text the list gives for the path, when it names the path.
    std::optional<uint64_t> Md5TextHashOf(const std::wstring& path) const;

    // The same for many paths, given by their ListTextHash: answers[i] for pathHashes[i].
    // The index's memory is asked for all of them before any is answered, so that the
    // cache misses of a large index overlap instead of coming one after another.
    void Md5TextHashesOf(std::span<const uint64_t> pathHashes,
                         std::span<std::optional<uint64_t>> answers) const;

    size_t Size() const { return m_entries.size(); }

private:
    size_t BucketOf(uint64_t hash) const;
    std::optional<uint64_t> Find(uint64_t pathHash) const;

    struct Entry {
        uint64_t path;
        uint64_t md5;
    };
    std::vector<Entry> m_entries;
    // Where the entries whose path hash starts with each value of its top m_bucketBits
    // bits begin (one more at the end): a look-up searches a handful of entries instead
    // of the whole index.
    std::vector<uint32_t> m_buckets;
    unsigned m_bucketBits = 0;
};
