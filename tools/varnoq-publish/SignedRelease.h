#pragma once
// What a signed release adds to the site: the list of every file's SHA-256 and size,
// the manifest lines that pin the lists and the package by SHA-256 and size, and the
// release number that only grows.
#include "GameTree.h"
#include "ReleaseKey.h"
#include "SiteState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace publish {

// The second list's file name beside launchmd5.txt.
inline constexpr const char* kSha256ListName = "launchsha256.txt";

// One "relative\path:sha256:size" line per file, in the launch list's order.
std::string BuildSha256List(const std::vector<GameFile>& files);

struct SignedFacts {
    std::string launchList; // launchmd5.txt's text
    std::string sha256List; // launchsha256.txt's text
    std::string packageSha256;
    std::uint64_t packageSize = 0;
};

// The manifest lines of a signed release after its release line: the lists' and the
// package's sizes and SHA-256s.
std::string SignedLines(const SignedFacts& facts);

// Whether key signed the site's live release: the release folder's own manifest and
// signature, or the pair beside them at the top (a refreshed release, or a site
// published before release folders). Ed25519 signs the same bytes alike every time.
bool SiteSignedWith(const SiteState& site, const ReleaseKey& key);

} // namespace publish
