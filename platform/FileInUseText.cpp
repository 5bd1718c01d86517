/*
 * Words the message for a file held by other programs, looking them up by path but printing
 * shownPath.
 */
#include "platform/FilesInUse.h"

namespace platform {

std::wstring FileInUseText(const std::wstring& shownPath, const std::wstring& path) {
    const std::vector<std::wstring> programs = ProgramsUsingFile(path);
    std::wstring by;
    // Three names join as "A, B and C".
    for (size_t i = 0; i < programs.size(); ++i)
        by += (i == 0 ? L"" : i + 1 == programs.size() ? L" and " : L", ") + programs[i];
    return shownPath + L" is in use by " + (by.empty() ? L"another program" : by) +
           L": close it and try again";
}

} // namespace platform
