#pragma once
// The site's chunk store, beside the releases: every game file of at least
// kIndexedFileBytes is cut into chunks by casync's chunker, each chunk kept once, zstd
// compressed, as "store/<first four hex digits>/<sha256>.cacnk", and the file described
// by a casync blob index "index/<sha256 of the index>.caibx". The release's
// "launchindex.txt" names each file's index ("relative\path:<index sha256>:<index size>",
// in the order of launchmd5.txt) and the manifest names that list. Launchers that know
// the store fetch only the chunks a file's old bytes lack; casync and desync read the
// same store. Nothing in it ever changes once written.
#include "GameTree.h"
#include "Outcome.h"

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace publish {

inline constexpr const char* kStoreFolder = "store";
inline constexpr const char* kIndexFolder = "index";
inline constexpr const char* kIndexListName = "launchindex.txt";
// Smaller files are fetched whole: below it, the index and the chunks of a small change
// come to half the file or more (measured with casync's default chunk sizes).
inline constexpr std::uint64_t kIndexedFileBytes = 256 * 1024;

struct ChunkedRelease {
    std::string indexList; // launchindex.txt; empty when no file is large enough
    std::size_t indexedFiles = 0;
    std::size_t reusedIndexes = 0; // taken from an earlier release for unchanged files
    std::size_t newChunks = 0;
    std::uint64_t newChunkBytes = 0; // compressed, as written into the store
    std::uint64_t newIndexBytes = 0;
};

// Indexes every large file (md5 already filled): a file that one of the earlier
// release folders lists with the same MD5, whose index and chunks are all in the site,
// keeps that index without being read again. With write, new chunks and indexes go into
// the site (each under a temporary name first, so a reader never sees a part); without
// it nothing is written and the tally says what would be. Refuses a file that cannot be
// read or changed since it was hashed.
Outcome IndexGameFiles(const std::filesystem::path& siteDir, const std::vector<GameFile>& files,
                       const std::vector<std::filesystem::path>& earlierReleases, bool write,
                       ChunkedRelease& release);

// After a prune: removes the indexes no remaining release lists and the chunks none of
// those indexes uses (and temporary files a killed publish left in the store). going
// names the releases the prune removes (still there in a dry run). Keeps everything
// when any remaining release's index cannot be read, and says so.
Outcome PruneChunkStore(const std::filesystem::path& siteDir, const std::set<long long>& going,
                        bool dryRun, std::ostream& report);

} // namespace publish
