#pragma once
// A published release as the content of a new one (a rollback): the files its launch
// list names, read from its folder and checked against the list.
#include "GameTree.h"
#include "Outcome.h"

#include <filesystem>
#include <vector>

namespace publish {

// Fills files (in list order, md5 from the list) from the release folder; refuses a
// release folder without a list, a list line no launcher could use, or a file that
// is missing. HashGameFiles then checks the bytes against the list's MD5s.
Outcome ReadReleaseFiles(const std::filesystem::path& releaseFolder, long long release,
                         std::vector<GameFile>& files);

// Refuses when a file's bytes no longer match the release's list (a damaged site).
Outcome CheckReleaseFiles(const std::vector<GameFile>& files,
                          const std::vector<std::string>& listedMd5, long long release);

} // namespace publish
