/*
 * Gives the fuzz entries one scratch folder per process and the means to fill it, reset it and
 * detect changes in it. The folder is made on first use and removed at exit. A typical entry
 * resets its part, writes its files, takes a snapshot with TreeOf, runs the code under test and
 * hands that snapshot and a second one to TreeChanges, whose empty answer means nothing changed
 * outside the allowed folder.
 */
#include "tests/robust/FuzzWorkspace.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace fuzzentry {

namespace {

constexpr uintmax_t kContentLimit = 1 << 20;

void RemoveRoot() {
    std::error_code ec;
    fs::remove_all(WorkRoot(), ec);
}

} // namespace

const std::string& WorkRoot() {
    // Never destroyed: the removal at exit still needs it.
    static const std::string* root = [] {
        auto* folder = new testsupport::TempDir;
        fs::create_directories(*folder / "tmp");
        std::atexit(RemoveRoot);
        return &folder->Path();
    }();
    return *root;
}

WorkTmpScope::WorkTmpScope() : m_tmp("TMP", WorkRoot() + "/tmp") {}

std::map<std::string, std::string> TreeOf(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), folder, ec).generic_string();
        // Tested first, because is_directory follows links and would report a link to a folder as
        // a folder.
        if (it->is_symlink()) {
            tree[relative] = "link";
        } else if (it->is_directory()) {
            tree[relative] = "folder";
        } else {
            // Large files (the engine's log) by size only: reading them every time
            // would slow every run down.
            const auto size = it->file_size(ec);
            // A size that cannot be read comes back as the largest value and lands here too.
            if (size > kContentLimit) {
                tree[relative] = "file of " + std::to_string(size) + " bytes";
                continue;
            }
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // The prefix keeps a file whose content is the word link apart from a real link.
            tree[relative] = "file:" + bytes.str();
        }
    }
    return tree;
}

std::string TreeChanges(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after,
                        const std::string& allowedFolder) {
    auto allowed = [&](const std::string& path) {
        // The slash matters: with box/dest allowed, box/dest/a is exempt but box/dest2 is not.
        return !allowedFolder.empty() &&
               (path == allowedFolder || path.starts_with(allowedFolder + "/"));
    };
    std::string changes;
    for (const auto& [path, what] : after) {
        const auto it = before.find(path);
        if (!allowed(path) && (it == before.end() || it->second != what))
            changes += "written outside: " + path + "\n";
    }
    for (const auto& [path, what] : before)
        if (!allowed(path) && !after.contains(path))
            changes += "removed outside: " + path + "\n";
    return changes;
}

// Binary mode keeps newlines as given on Windows. The parent folder must exist already.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ResetFolder(const std::string& path) {
    std::error_code ec;
    // Extraction and downloads may leave read-only or odd entries; give write back.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
    // Creates missing parents too, so a first run needs no set-up.
    fs::create_directories(path, ec);
}

} // namespace fuzzentry
