/*
 * Sorts a publish's files against the live list by path and MD5, then prints the counts followed
 * by the names of each kind. SummariseChanges makes one pass over the new files and one over the
 * live list, and PrintChanges works from its result alone.
 */
#include "ChangeSummary.h"

#include "PathRules.h"

#include <set>

namespace publish {

namespace {
constexpr std::size_t kNamesShown = 20;

void PrintNames(const char* kind, const std::vector<std::string>& names, std::ostream& report) {
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
        report << "    " << kind << " " << names[i] << "\n";
    // With 23 names, 20 are printed and the last line says "... and 3 more".
    if (names.size() > kNamesShown)
        report << "    " << kind << " ... and " << names.size() - kNamesShown << " more\n";
}
} // namespace

ChangeSummary SummariseChanges(const std::vector<GameFile>& files,
                               const std::map<std::string, std::string>& liveList) {
    ChangeSummary summary;
    std::set<std::string> published;
    for (const GameFile& file : files) {
        published.insert(file.listPath);
        const auto it = liveList.find(file.listPath);
        // The live digest is lowered here but file.md5 is not, so it must already be lower case to
        // match.
        if (it != liveList.end() && AsciiLower(it->second) == file.md5) {
            ++summary.unchanged;
            continue;
        }
        (it == liveList.end() ? summary.added : summary.changed).push_back(file.listPath);
        summary.changedBytes += file.size;
    }
    // Removed paths come out in map order; added and changed ones keep the order of files.
    for (const auto& [path, md5] : liveList)
        if (!published.contains(path))
            summary.removed.push_back(path);
    return summary;
}

void PrintChanges(const ChangeSummary& summary, std::ostream& report) {
    report << "  files:   " << summary.added.size() << " added, " << summary.changed.size()
           << " changed, " << summary.removed.size() << " removed, " << summary.unchanged
           << " unchanged\n";
    PrintNames("added  ", summary.added, report);
    PrintNames("changed", summary.changed, report);
    PrintNames("removed", summary.removed, report);
}

} // namespace publish
