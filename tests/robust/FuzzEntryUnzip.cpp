/*
 * Extracts one input as an archive into a nested folder and compares the surrounding tree and the
 * current folder before and after.
 */
#include "tests/robust/FuzzEntries.h"
#include "tests/robust/FuzzWorkspace.h"

#include "archive/UnzipToDirectory.h"
#include "platform/Paths.h"

#include <filesystem>

namespace fuzzentry {

std::string Unzip(const uint8_t* data, size_t size) {
    // <root>/unzip/box/{in.zip, sentinel.txt, dest/}: an entry that escapes the
    // destination lands in box or above it, where the scan below sees it.
    const WorkTmpScope tmp;
    const std::string top = WorkRoot() + "/unzip";
    const std::string box = top + "/box";
    const std::string dest = box + "/dest";
    ResetFolder(dest);
    WriteBytes(top + "/outside.txt", "above the destination\n");
    WriteBytes(box + "/sentinel.txt", "beside the destination\n");
    WriteBytes(box + "/in.zip", std::string(reinterpret_cast<const char*>(data), size));

    const auto before = TreeOf(top);
    std::error_code ec;
    const std::filesystem::path cwdBefore = std::filesystem::current_path(ec);
    if (ec)
        return "no current folder to begin with";

    // No success is required: a refused archive must pass the same checks.
    UnzipToDirectory(platform::FromHostPath(box + "/in.zip"), platform::FromHostPath(dest));

    const std::filesystem::path cwdAfter = std::filesystem::current_path(ec);
    if (ec || cwdBefore != cwdAfter)
        return "the current folder was not restored";
    // The comparison below exempts the destination, so a link inside it has to be looked for here.
    for (const auto& [path, what] : TreeOf(dest))
        if (what == "link")
            return "a link was created in the destination: " + path;
    // in.zip is in the first snapshot, so the archive itself must survive unchanged.
    return TreeChanges(before, TreeOf(top), "box/dest");
}

} // namespace fuzzentry
