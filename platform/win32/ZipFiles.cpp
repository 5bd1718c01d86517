#include "platform/ZipFiles.h"

#include "platform/Win32Names.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
// After the two above: it takes zlib's and minizip's declarations from them.
#include <minizip/iowin32.h>

namespace platform {

namespace {

// minizip's file functions on CreateFileW: the name handed to them is a wide string.
zlib_filefunc64_def WideFileFunctions() {
    zlib_filefunc64_def functions{};
    fill_win32_filefunc64W(&functions);
    return functions;
}

} // namespace

void* OpenZipForReading(const std::wstring& path) {
    if (path.empty())
        return nullptr;
    zlib_filefunc64_def functions = WideFileFunctions();
    return unzOpen2_64(path.c_str(), &functions);
}

void* OpenZipForReading(const std::filesystem::path& hostPath) {
    return OpenZipForReading(hostPath.native());
}

void* CreateZip(const std::filesystem::path& hostPath) {
    zlib_filefunc64_def functions = WideFileFunctions();
    return zipOpen2_64(hostPath.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

} // namespace platform
