/*
 * Collects the launcher's files from a folder, describes them as manifest lines and places them in
 * a release. ReadLauncherFolder does the reading for a new launcher and, through CarriedLauncher,
 * for the live release's one, so both are hashed and ordered the same way. CheckLauncherVersion
 * depends on that: it compares the two as LauncherLines text.
 */
#include "LauncherRelease.h"

#include "FileIo.h"
#include "SiteMirror.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace publish {

namespace {

// The platform text is both the folder's name and the end of the manifest key; program is the file
// that folder must hold.
struct PlatformProgram {
    const char* platform;
    const char* program;
};
// This order is the order of the platforms in a LauncherRelease and thus of its manifest lines.
constexpr PlatformProgram kPlatforms[] = {{"windows", "varnoq-downloader.exe"},
                                          {"linux", "varnoq-downloader"}};

// What the launcher accepts as a name beside itself: no folder, no separator of the
// manifest line.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200)
        return false;
    for (char c : name) {
        // Explicit ranges keep the locale out of it, and the bytes of a non-ASCII UTF-8 name match
        // none of them.
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

// Hashes each file in the folder and puts the program first, the others after it by name. A
// directory is listed in no promised order, so without the sort the same files could give
// different manifest lines.
Outcome ReadPlatformFolder(const fs::path& folder, const PlatformProgram& kind,
                           LauncherPlatform& out) {
    out.name = kind.platform;
    std::vector<char> buffer(kIoBufferBytes);
    std::vector<LauncherFile> others;
    bool haveProgram = false;
    std::error_code ec;
    // The error_code forms do not throw; an error ends the loop just as the last entry does, and
    // the test of ec after the loop tells the two apart.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // This follows symbolic links, so a link to a regular file passes while a subfolder is
        // refused.
        if (!it->is_regular_file(ec))
            return Outcome::Refused("varnoq-publish: " + it->path().string() +
                                    " is not a plain file: the launcher's folder holds files "
                                    "only");
        if (!IsPlainName(name))
            return Outcome::Refused("varnoq-publish: " + it->path().string() +
                                    ": a launcher file's name may hold only letters, digits, "
                                    "'.', '-' and '_'");
        LauncherFile file;
        file.name = name;
        file.source = it->path();
        std::string errorText;
        if (!Sha256OfFile(file.source, buffer.data(), file.sha256, file.size, errorText))
            return Outcome::Failed("varnoq-publish: cannot read " + file.source.string() + ": " +
                                   errorText);
        if (name == kind.program) {
            haveProgram = true;
            // Everything else waits in others, so out.files holds the program alone until the
            // sorted rest is appended.
            out.files.insert(out.files.begin(), file);
        } else {
            others.push_back(file);
        }
    }
    if (ec)
        return Outcome::Failed("varnoq-publish: cannot read " + folder.string() + ": " +
                               ec.message());
    if (!haveProgram)
        return Outcome::Refused("varnoq-publish: " + folder.string() + " has no " + kind.program);
    std::sort(others.begin(), others.end(),
              [](const LauncherFile& a, const LauncherFile& b) { return a.name < b.name; });
    out.files.insert(out.files.end(), others.begin(), others.end());
    return Outcome::Success();
}

} // namespace

Outcome ReadLauncherFolder(const fs::path& dir, long long version, LauncherRelease& out) {
    out = LauncherRelease{};
    out.version = version;
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return Outcome::Refused("varnoq-publish: the launcher folder " + dir.string() +
                                " is not a folder");
    for (const PlatformProgram& kind : kPlatforms) {
        const fs::path folder = dir / kind.platform;
        // One platform may be absent; only when both are does the test after the loop refuse the
        // folder.
        if (!fs::is_directory(folder, ec))
            continue;
        LauncherPlatform platform;
        if (Outcome outcome = ReadPlatformFolder(folder, kind, platform); !outcome.Ok())
            return outcome;
        out.platforms.push_back(std::move(platform));
    }
    if (out.platforms.empty())
        return Outcome::Refused("varnoq-publish: the launcher folder " + dir.string() +
                                " holds neither windows/ nor linux/");
    return Outcome::Success();
}

// An empty release with success means there is nothing to carry: no launcherversion line, a live
// release outside a release folder, or a version that is not positive.
Outcome CarriedLauncher(const SiteState& site, LauncherRelease& out) {
    out = LauncherRelease{};
    const auto it = site.manifest.find("launcherversion");
    if (it == site.manifest.end() || !site.liveInReleaseFolder)
        return Outcome::Success();
    const long long version = ParseManifestNumber(it->second);
    if (version <= 0)
        return Outcome::Success();
    // The files are read and hashed again, not taken from the manifest's text, and each source
    // then points into the live release, from where WriteLauncherFiles can link it.
    return ReadLauncherFolder(site.liveFolder / kLauncherFolder, version, out);
}

Outcome CheckLauncherVersion(const SiteState& site, const LauncherRelease& launcher) {
    LauncherRelease live;
    // With no live launcher, or one that cannot be read, there is nothing to compare and the
    // version is accepted.
    if (Outcome outcome = CarriedLauncher(site, live); !outcome.Ok() || live.Empty())
        return Outcome::Success();
    if (launcher.version < live.version)
        return Outcome::Refused(
            "varnoq-publish: --launcher-version " + std::to_string(launcher.version) +
            " is below the live release's launcher " + std::to_string(live.version) +
            ": launchers take only a higher version. Build the launcher with a higher "
            "VARNOQ_LAUNCHER_VERSION");
    // Comparing the text covers platforms, names, sizes and hashes at once and leaves out the
    // source paths. Publishing the same version with identical files passes.
    if (launcher.version == live.version && LauncherLines(launcher) != LauncherLines(live))
        return Outcome::Refused(
            "varnoq-publish: --launcher-version " + std::to_string(launcher.version) +
            " is the live release's launcher version, with other files: launchers that have "
            "it would never take these. Build the launcher with a higher "
            "VARNOQ_LAUNCHER_VERSION");
    return Outcome::Success();
}

// Version 7 with one 10-byte Linux file gives "launcherversion:7" and then
// "launcherlinux:varnoq-downloader:10:" followed by the hash. An empty release adds no lines at
// all.
std::string LauncherLines(const LauncherRelease& launcher) {
    if (launcher.Empty())
        return "";
    std::string text = "launcherversion:" + std::to_string(launcher.version) + "\n";
    for (const LauncherPlatform& platform : launcher.platforms) {
        text += "launcher" + platform.name + ":";
        for (size_t i = 0; i < platform.files.size(); ++i) {
            const LauncherFile& file = platform.files[i];
            text +=
                (i ? ";" : "") + file.name + ":" + std::to_string(file.size) + ":" + file.sha256;
        }
        text += "\n";
    }
    return text;
}

// An empty release creates no folder. A failure returns at once and leaves the files placed so far
// in releaseFolder.
Outcome WriteLauncherFiles(const LauncherRelease& launcher, const fs::path& releaseFolder) {
    for (const LauncherPlatform& platform : launcher.platforms) {
        const fs::path folder = releaseFolder / kLauncherFolder / platform.name;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            return Outcome::Failed("varnoq-publish: cannot create " + folder.string() + ": " +
                                   ec.message() + "; the site serves the release it served before");
        for (const LauncherFile& file : platform.files) {
            std::string errorText;
            if (!LinkOrCopy(file.source, folder / file.name, errorText))
                return Outcome::Failed("varnoq-publish: " + errorText +
                                       "; the site serves the release it served before");
        }
    }
    return Outcome::Success();
}

} // namespace publish
