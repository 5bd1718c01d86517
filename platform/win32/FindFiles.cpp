#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/win32/Attributes.h"
#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/LinkTag.h"
#include "platform/win32/SystemPath.h"

#include <algorithm>
#include <utility>

namespace platform {

// The system lists the folder for the pattern; the answer is given in the layer's
// order on every system: "." and ".." first (a drive root has neither on Windows),
// then the names sorted.
bool FindFiles(const std::wstring& pattern, std::vector<FindEntry>& entries) {
    entries.clear();
    // The folder listed and every one on the way are no links below the link-free folder.
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(pattern, lastIsLink))
        return false;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(win32::SystemPath(pattern).c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    std::vector<std::pair<std::wstring, uint32_t>> found;
    if (find == INVALID_HANDLE_VALUE) {
        // An existing folder with nothing that matches is an empty answer.
        if (::GetLastError() != ERROR_FILE_NOT_FOUND)
            return false;
    } else {
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                found.emplace_back(name, win32::LayerAttributes(win32::LinkAttributes(data)));
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    std::sort(found.begin(), found.end());
    entries.push_back({L".", kFileAttributeDirectory});
    entries.push_back({L"..", kFileAttributeDirectory});
    for (auto& [name, attributes] : found)
        entries.push_back({std::move(name), attributes});
    return true;
}

} // namespace platform
