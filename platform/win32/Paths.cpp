#include "platform/Paths.h"

#include "platform/Text.h"

namespace platform {

// Windows needs no mapping: a "host path" is the same path, as UTF-8 text for the
// narrow interfaces (tests and tools that hold std::string paths).
std::string ToHostPath(const std::wstring& windowsPath) {
    return ToUtf8(windowsPath);
}

std::wstring FromHostPath(const std::string& hostPath) {
    std::wstring path = FromUtf8(hostPath);
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

} // namespace platform
