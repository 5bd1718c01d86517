#pragma once
// What a publish changes for launchers, against the live release: files added, changed
// and removed, and the bytes the host gets that it does not hold yet. Printed by
// --dry-run and by every publish.
#include "GameTree.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace publish {

struct ChangeSummary {
    std::vector<std::string> added, changed, removed; // list paths
    std::size_t unchanged = 0;
    std::uint64_t changedBytes = 0; // of the added and changed files
};

ChangeSummary SummariseChanges(const std::vector<GameFile>& files,
                               const std::map<std::string, std::string>& liveList);

// The file lines of the summary; long lists are cut after a few names per kind.
void PrintChanges(const ChangeSummary& summary, std::ostream& report);

} // namespace publish
