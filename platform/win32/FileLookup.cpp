#include "platform/Files.h"

namespace platform {

// Windows tells whether a file opens for reading (sharing, access rights, reparse
// points) only by opening it, so the look-up is the open.
bool LookUpReadableFile(const std::wstring& path, FileStamp& stamp) {
    const ReadOnlyFile file = ReadOnlyFile::Open(path);
    if (!file)
        return false;
    stamp = file.StampAtOpen();
    return true;
}

// Nothing here tells a missing name more cheaply than the open the caller makes anyway.
bool IsKnownMissing(const std::wstring&) {
    return false;
}

} // namespace platform
