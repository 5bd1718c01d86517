#include "SignedRelease.h"

#include "FileIo.h"

#include <map>

namespace publish {

namespace {

std::map<std::string, std::string> ManifestMap(const std::string& text) {
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (const auto colon = line.find(':'); colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 1);
        start = end + 1;
    }
    return values;
}

} // namespace

std::string BuildSha256List(const std::vector<GameFile>& files) {
    std::string text;
    for (const GameFile& file : files)
        text += file.listPath + ":" + file.sha256 + ":" + std::to_string(file.size) + "\n";
    return text;
}

std::string ReleaseLines(const std::string& baseManifest, const SiteState& site, bool signing,
                         const SignedFacts& facts, long long& release) {
    const auto previous = site.manifest.find("release");
    const bool hadRelease = previous != site.manifest.end();
    release = 0;
    if (!signing && !hadRelease)
        return "";
    std::string digestLines;
    if (signing)
        digestLines = "launchsize:" + std::to_string(facts.launchList.size()) +
                      "\nlaunchsha256:" + Sha256OfText(facts.launchList) +
                      "\nsha256list:" + kSha256ListName +
                      "\nsha256listsize:" + std::to_string(facts.sha256List.size()) +
                      "\nsha256listsha256:" + Sha256OfText(facts.sha256List) +
                      "\npackagesize:" + std::to_string(facts.packageSize) +
                      "\npackagesha256:" + facts.packageSha256 + "\n";
    const long long before = hadRelease ? std::max(0LL, ParseManifestNumber(previous->second)) : 0;
    // Every line but release compared with the site's manifest: an unchanged release
    // keeps its number, so republishing the same game changes nothing for launchers.
    auto next = ManifestMap(baseManifest + digestLines);
    auto old = site.manifest;
    old.erase("release");
    release = before;
    if (!site.haveManifest || !hadRelease || next != old || before == 0)
        release = before + 1;
    return "release:" + std::to_string(release) + "\n" + digestLines;
}

} // namespace publish
