/*
 * Checks where the release key's file lies before the key is used. CheckKeyFilePlace resolves the
 * key and both folders, refuses a key within either one, and only warns when other users can read
 * it.
 */
#include "KeyGuards.h"

#include "platform/HostFiles.h"

namespace fs = std::filesystem;

namespace publish {

// Goes component by component, so /srv/site2 is not inside /srv/site. An outer path written with a
// trailing separator ends in an empty component, which inner lacks at that place and which is
// therefore skipped.
bool IsInsideFolder(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty() && std::next(o) == outer.end())
            break; // a trailing separator
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

Outcome CheckKeyFilePlace(const fs::path& keyFile, const fs::path& gameDir, const fs::path& siteDir,
                          std::ostream& warnings) {
    std::error_code ec;
    // Resolving first keeps a link or ".." in the path from hiding that the key lies in a
    // published folder.
    const fs::path key = fs::weakly_canonical(keyFile, ec);
    if (ec)
        return Outcome::Success(); // reading it will say what is wrong
    const auto inside = [&](const fs::path& folder) {
        std::error_code folderError;
        const fs::path resolved = fs::weakly_canonical(folder, folderError);
        // KeyRotation passes no game folder. An empty outer path has no components to compare and
        // would seem to contain every key, so it is ruled out here.
        return !folder.empty() && !folderError && IsInsideFolder(resolved, key);
    };
    if (inside(gameDir))
        return Outcome::Refused(
            "varnoq-publish: the release key " + keyFile.string() +
            " lies inside the game folder " + gameDir.string() +
            ", so it would be published with the game for anyone to download. Move it out of the "
            "game folder and the site; if a site ever served it, make a new key (--new-key)");
    if (inside(siteDir))
        return Outcome::Refused("varnoq-publish: the release key " + keyFile.string() +
                                " lies inside the site " + siteDir.string() +
                                ", where the host may serve it. Move it out of the site; if the "
                                "host ever served it, make a new key (--new-key)");
    if (platform::HostFileReadableByOthers(keyFile))
        warnings << "varnoq-publish: warning: the release key " << keyFile.string()
                 << " is readable by other users; whoever reads it can sign releases. Make it "
                    "private: chmod 600 "
                 << keyFile.string() << "\n";
    return Outcome::Success();
}

} // namespace publish
