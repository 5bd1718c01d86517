/*
 * Builds the texts by which a signed release pins its files, and tells whether a given key signed
 * the live release. SignedLines measures and hashes the list texts held in SignedFacts, so those
 * must be byte for byte what the site serves.
 */
#include "SignedRelease.h"

#include "FileIo.h"

namespace publish {

std::string BuildSha256List(const std::vector<GameFile>& files) {
    std::string text;
    for (const GameFile& file : files)
        text += file.listPath + ":" + file.sha256 + ":" + std::to_string(file.size) + "\n";
    return text;
}

std::string SignedLines(const SignedFacts& facts) {
    return "launchsize:" + std::to_string(facts.launchList.size()) +
           "\nlaunchsha256:" + Sha256OfText(facts.launchList) + "\nsha256list:" + kSha256ListName +
           "\nsha256listsize:" + std::to_string(facts.sha256List.size()) +
           "\nsha256listsha256:" + Sha256OfText(facts.sha256List) +
           "\npackagesize:" + std::to_string(facts.packageSize) +
           "\npackagesha256:" + facts.packageSha256 + "\n";
}

bool SiteSignedWith(const SiteState& site, const ReleaseKey& key) {
    const auto signs = [&](const std::string& text, const std::string& signature) {
        // Signs the text again and compares the results. An empty text or signature counts as no
        // match, so a pair that could not be read never passes.
        return !text.empty() && !signature.empty() && key.SignBase64(text) == signature;
    };
    return signs(site.ownManifestText, site.ownSignature) ||
           signs(site.manifestText, site.topSignature);
}

} // namespace publish
