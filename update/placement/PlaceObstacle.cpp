/*
 * Each listed path is looked up on disk under the installation, first the place itself and then
 * the folders leading to it, and the search ends at the first obstacle. It only reads attributes
 * and builds the message; an empty string stands for a clear way.
 */
#include "update/placement/PlaceObstacle.h"

#include "platform/Files.h"

namespace {

// A failed lookup is ruled out first, so a missing path is neither folder nor file.
bool IsFolder(uint32_t attributes) {
    return attributes != platform::kInvalidFileAttributes &&
           (attributes & platform::kFileAttributeDirectory) != 0;
}

bool IsFile(uint32_t attributes) {
    return attributes != platform::kInvalidFileAttributes &&
           (attributes & platform::kFileAttributeDirectory) == 0;
}

std::wstring ObstacleOf(const std::wstring& installDir, const std::wstring& path) {
    const std::wstring place = installDir + path;
    if (IsFolder(platform::GetFileAttributes(place)))
        return L"a folder is in the way of the game file " + path + L": move or delete " + place +
               L" and start again";
    // For a\b\c.bin this tests a, then a\b.
    for (size_t slash = path.find(L'\\'); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        const std::wstring folder = installDir + path.substr(0, slash);
        if (IsFile(platform::GetFileAttributes(folder)))
            return L"a file is in the way of the folder of the game file " + path +
                   L": move or delete " + folder + L" and start again";
    }
    return L"";
}

} // namespace

std::wstring DescribePlaceObstacle(const std::wstring& installDir,
                                   const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths)
        if (std::wstring obstacle = ObstacleOf(installDir, path); !obstacle.empty())
            return obstacle;
    return L"";
}
