/*
 * Collects the files of a game folder and refuses the whole folder if any path in it breaks a
 * rule. ScanGameTree resolves the root and starts a TreeWalk, which recurses from Walk through
 * Visit to VisitLink, VisitFolder or AddFile. Folders and files both pass CheckName before they
 * are entered or recorded. Problems are gathered rather than thrown at the first one, so that one
 * run can report many, and the file list is handed out only when there are none.
 */
#include "GameTree.h"

#include "PathRules.h"
#include "platform/HostFiles.h"
#include "sys/WindowsNames.h"
#include "update/records/EngineRecordNames.h"

#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace publish {

namespace {

constexpr std::size_t kMaxReportedProblems = 40;

// Compares whole path components, so /games/ab is not inside /games/a as a text prefix test would
// have it. Both paths must be canonical, or ".." and links would mislead it. The root counts as
// inside itself; a link to the root is then caught by the loop check in VisitLink.
bool IsInside(const fs::path& root, const fs::path& target) {
    auto r = root.begin(), t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t)
            return false;
    return true;
}

// One walk over one tree: the names seen, the files and the problems build up across the
// recursion, so an object serves a single scan. root must be canonical because IsInside compares
// link targets with it.
class TreeWalk {
public:
    TreeWalk(fs::path root, std::string versionFile)
        : m_root(std::move(root)), m_versionFile(AsciiLower(std::move(versionFile))) {}

    // dir is the path as reached, perhaps through links, and is the one read from; realDir is the
    // same folder fully resolved and serves only to detect loops. prefix is empty at the root and
    // otherwise ends in '/'.
    void Walk(const fs::path& dir, const fs::path& realDir, const std::string& prefix) {
        m_activeDirs.insert(realDir);
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        if (ec)
            Problem(prefix.empty() ? "." : prefix, "cannot be read: " + ec.message());
        for (; !ec && it != end; it.increment(ec))
            Visit(it->path(), prefix + it->path().filename().string());
        if (ec)
            Problem(prefix.empty() ? "." : prefix, "cannot be listed: " + ec.message());
        // Only folders still being walked stay in the set. Two links to the same folder are
        // therefore no loop: its files are taken once under each link's path.
        m_activeDirs.erase(realDir);
    }

    std::vector<GameFile> TakeFiles() { return std::move(m_files); }
    const std::vector<std::string>& Problems() const { return m_problems; }

private:
    void Visit(const fs::path& path, const std::string& relative) {
        // Before the entry is looked at: on Windows a device name opens the device.
        if (std::string problem = WindowsNameProblem(relative); !problem.empty())
            return Problem(relative, problem);
        // The false leaves a link unfollowed, so that it is seen as a link and goes through
        // VisitLink, which checks where it leads.
        const platform::HostEntry info = platform::GetHostEntry(path, false);
        if (info.kind == platform::HostEntryKind::Missing)
            return Problem(relative, "vanished or cannot be read");
        if (info.kind == platform::HostEntryKind::Link)
            return VisitLink(path, relative);
        if (info.kind == platform::HostEntryKind::Folder)
            return VisitFolder(path, path, relative);
        if (info.kind == platform::HostEntryKind::File)
            return AddFile(path, relative, info);
        Problem(relative, "is not a regular file (a device, pipe or socket)");
    }

    void VisitLink(const fs::path& path, const std::string& relative) {
        std::error_code ec;
        const fs::path target = fs::canonical(path, ec);
        const platform::HostEntry info =
            ec ? platform::HostEntry{} : platform::GetHostEntry(path, true);
        if (info.kind == platform::HostEntryKind::Missing)
            return Problem(relative, "is a broken symbolic link");
        // This must come before the target is walked or added, or files from elsewhere on the disk
        // would be published with the game.
        if (!IsInside(m_root, target))
            return Problem(relative, "is a symbolic link to " + target.string() +
                                         ", outside the game folder");
        if (info.kind == platform::HostEntryKind::Folder) {
            // An active target is an ancestor of this link or the folder that holds it, so
            // following it would recurse without end. With "data/again" pointing to "data", the
            // canonical "data" is still in the set when the link is visited.
            if (m_activeDirs.count(target))
                return Problem(relative, "is a symbolic link that loops back to its own folder");
            return VisitFolder(path, target, relative);
        }
        if (info.kind == platform::HostEntryKind::File)
            return AddFile(path, relative, info);
        Problem(relative, "is a symbolic link to something that is not a regular file");
    }

    void VisitFolder(const fs::path& path, const fs::path& realDir, const std::string& relative) {
        if (!CheckName(relative, true))
            return;
        std::error_code ec;
        // Visit passes the same path twice for a plain folder. It still has to be resolved, as a
        // folder above it may have been entered through a link and the loop check compares
        // canonical paths.
        fs::path real = realDir == path ? fs::canonical(path, ec) : realDir;
        if (ec)
            return Problem(relative, "cannot be resolved: " + ec.message());
        Walk(path, real, relative + "/");
    }

    void AddFile(const fs::path& path, const std::string& relative,
                 const platform::HostEntry& info) {
        if (!CheckName(relative, false))
            return;
        GameFile file;
        file.relative = relative;
        file.listPath = relative;
        std::replace(file.listPath.begin(), file.listPath.end(), '/', '\\');
        // The path as walked is kept, not the link's target; for a link, size, time and mode in
        // info are those of the file it points to.
        file.hostPath = path;
        file.size = info.size;
        file.modified = static_cast<std::time_t>(info.modified);
        file.mode = info.mode;
        m_files.push_back(std::move(file));
    }

    // Name rules, and names that Windows (and the launcher) would take for one another.
    bool CheckName(const std::string& relative, bool isFolder) {
        if (std::string problem = RelativePathProblem(relative); !problem.empty()) {
            Problem(relative, problem);
            return false;
        }
        // The site's own names matter only at the top: "launchmd5.txt" is refused there in any
        // letter case, while "docs/launchmd5.txt" passes. Folders are held to this as well as
        // files.
        const std::string lower = AsciiLower(relative);
        if (lower.find('/') == std::string::npos &&
            (lower == "launchmd5.txt" || lower == "launchsha256.txt" || lower == m_versionFile ||
             lower == m_versionFile + ".sig" || IsPackageName(lower))) {
            Problem(relative, "has the name of a file the site itself needs at its top "
                              "(a list, the manifest, its signature or a package)");
            return false;
        }
        // The launcher's own records at the top of the installation: it never installs a
        // file of such a name, so the game would never be complete.
        if (NamesEngineRecord(std::string_view(relative), std::string_view(m_versionFile))) {
            Problem(relative, "has the name of one of the launcher's records beside the game "
                              "(launcher_package.txt, checkdirexist.text or a name starting "
                              "with varnoq-), which the launcher never installs");
            return false;
        }
        // Two folders that differ only in case may merge, since their contents are compared under
        // the full lower-case path: "Data/a.txt" and "data/A.txt" get past the folders and clash
        // at the file. A file against a file, or a file against a folder, is refused at once. The
        // map keeps the first spelling for the message.
        auto [it, inserted] = m_seen.emplace(lower, std::make_pair(relative, isFolder));
        if (!inserted && !(isFolder && it->second.second)) {
            Problem(relative, "differs from " + it->second.first +
                                  " only in letter case; on Windows they are the same file");
            return false;
        }
        return true;
    }

    void Problem(const std::string& relative, const std::string& text) {
        m_problems.push_back(relative + ": " + text);
    }

    fs::path m_root;
    std::string m_versionFile;
    std::set<fs::path> m_activeDirs;
    std::map<std::string, std::pair<std::string, bool>> m_seen; // lower -> (spelling, folder)
    std::vector<GameFile> m_files;
    std::vector<std::string> m_problems;
};

} // namespace

Outcome ScanGameTree(const fs::path& gameDir, const std::string& versionFile,
                     std::vector<GameFile>& files) {
    std::error_code ec;
    if (!fs::is_directory(gameDir, ec))
        return Outcome::Refused("varnoq-publish: the game folder " + gameDir.string() +
                                (fs::exists(gameDir, ec) ? " is not a folder" : " does not exist"));
    const fs::path root = fs::canonical(gameDir, ec);
    if (ec)
        return Outcome::Refused("varnoq-publish: the game folder " + gameDir.string() +
                                " cannot be resolved: " + ec.message());
    TreeWalk walk(root, versionFile);
    walk.Walk(root, root, "");
    const auto& problems = walk.Problems();
    if (!problems.empty()) {
        std::string text = "varnoq-publish: refused: the game folder holds " +
                           std::to_string(problems.size()) + " path(s) a launcher cannot install:";
        // With 45 problems, 40 are listed and the last line says "... and 5 more"; the count in
        // the heading stays 45.
        for (std::size_t i = 0; i < problems.size() && i < kMaxReportedProblems; ++i)
            text += "\n  " + problems[i];
        if (problems.size() > kMaxReportedProblems)
            text +=
                "\n  ... and " + std::to_string(problems.size() - kMaxReportedProblems) + " more";
        return Outcome::Refused(text);
    }
    // Reached only without problems, so a refusal over bad paths leaves the caller's vector as it
    // was.
    files = walk.TakeFiles();
    if (files.empty())
        return Outcome::Refused("varnoq-publish: the game folder " + gameDir.string() +
                                " holds no files");
    // Directory iteration has no defined order, so sorting makes the list repeatable. The key must
    // be listPath, as the separator changes the order: '\' sorts after '0' and '/' before it, so
    // "a0" comes ahead of "a\b" but would follow "a/b".
    std::sort(files.begin(), files.end(),
              [](const GameFile& a, const GameFile& b) { return a.listPath < b.listPath; });
    return Outcome::Success();
}

} // namespace publish
