#pragma once
// Keeping a site in order under its lock: what a killed or failed publish left is
// removed before the next one starts, and old releases go when the operator prunes.
#include "Outcome.h"
#include "SiteState.h"

#include <filesystem>
#include <ostream>
#include <string>

namespace publish {

// Removes staging folders, release folders that no manifest named (above the live
// release), the temporary files of killed publishes at the site's top, and puts the
// live release's signature back beside the manifest when a publish stopped between
// the two. Says on notes what it did.
Outcome RecoverSite(const std::filesystem::path& siteDir, const std::string& versionFile,
                    const SiteState& site, std::ostream& notes);

// Keeps the live release and the keep-1 before it; removes older release folders, and
// the files of a site published before release folders once as many releases are
// kept. Nothing a launcher reading the live release needs goes. dryRun only says it.
Outcome PruneReleases(const std::filesystem::path& siteDir, const SiteState& site, int keep,
                      bool dryRun, std::ostream& report);

} // namespace publish
