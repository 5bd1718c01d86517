#include "platform/ZipFiles.h"

#include "platform/Paths.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace platform {

// File names are UTF-8 bytes here, what minizip's own fopen takes.
void* OpenZipForReading(const std::wstring& path) {
    const std::string hostPath = ToHostPath(path);
    return hostPath.empty() ? nullptr : unzOpen64(hostPath.c_str());
}

void* OpenZipForReading(const std::filesystem::path& hostPath) {
    return unzOpen64(hostPath.c_str());
}

void* CreateZip(const std::filesystem::path& hostPath) {
    return zipOpen64(hostPath.c_str(), APPEND_STATUS_CREATE);
}

} // namespace platform
