#pragma once
// Zip files opened through minizip by the system's own file names. A name beyond ASCII
// (an install folder, a temporary folder or a site folder under a user name such as
// "José" or "数据") reaches the system whole: on Windows through the wide-character file
// calls, where the narrow ones would pass it through the ANSI code page.
// The handles are minizip's (unzFile, zipFile), closed with unzClose / zipClose.
#include <filesystem>
#include <string>

namespace platform {

// An existing zip file for reading, named in Windows form (see Paths.h); null when it
// cannot be opened or is not a zip file.
void* OpenZipForReading(const std::wstring& path);
// The same on a host path (the operator's programs).
void* OpenZipForReading(const std::filesystem::path& hostPath);
// A new zip file at a host path, replacing one that is there; null when it cannot be
// created.
void* CreateZip(const std::filesystem::path& hostPath);

} // namespace platform
