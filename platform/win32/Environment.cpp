/*
 * Reads environment variables as wide strings, and the profile folder through the same reader. A
 * variable that is not found leaves value untouched.
 */
#include "platform/Environment.h"

#include "platform/Win32Names.h"

#include <vector>

namespace platform {

bool GetEnvironmentValue(const std::wstring& name, std::wstring& value) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        const DWORD got = ::GetEnvironmentVariableW(name.c_str(), buffer.data(),
                                                    static_cast<DWORD>(buffer.size()));
        if (got == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return false;
        if (got < buffer.size()) {
            value.assign(buffer.data(), got);
            return true;
        }
        // A buffer that is too small makes the call return the size needed with the closing zero:
        // 300 characters return 301, and the next pass fits unless the value has grown meanwhile.
        buffer.resize(got);
    }
}

std::wstring GetProfileFolder() {
    std::wstring folder;
    if (!GetEnvironmentValue(L"USERPROFILE", folder))
        return std::wstring();
    // "C:\" for a profile that is a drive root: callers append "\Desktop\...".
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

} // namespace platform
