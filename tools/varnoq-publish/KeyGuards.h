#pragma once
// Checks of the release key's file before a signed publish: never inside what is
// published, and private to its owner.
#include "Outcome.h"

#include <filesystem>
#include <ostream>

namespace publish {

// Refuses a key file inside the game folder (it would be published with the game) or
// the site; warns on warnings when users other than its owner may read it.
Outcome CheckKeyFilePlace(const std::filesystem::path& keyFile,
                          const std::filesystem::path& gameDir,
                          const std::filesystem::path& siteDir, std::ostream& warnings);

// True when inner is outer or lies below it (both resolved paths).
bool IsInsideFolder(const std::filesystem::path& outer, const std::filesystem::path& inner);

} // namespace publish
