#include "platform/Files.h"

namespace platform {

// The system's rename over an existing file; it refuses a folder or a read-only file at
// dst itself (access denied) and a move to another drive without the copy flag.
bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst) {
    return ::MoveFileExW(src.c_str(), dst.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace platform
