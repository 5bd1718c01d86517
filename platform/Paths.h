#pragma once
// Windows-form paths ("D:\tovr\\launchmd5.txt") mapped to host paths at each file
// system call, and host paths handed back in Windows form.
//   X:\rest   -> the drive's host folder + rest, '\' -> '/'
//   \a or /a  -> host absolute /a
//   other     -> relative to the current folder, '\' -> '/'
// Repeated separators collapse. Where the exact spelling does not exist, each
// component is looked up without regard to case; new names are created as spelled.
#include <string>

namespace platform {

// Host path for a Windows-form path. A path on a drive letter that is not in the
// drive table maps to an empty string (every file call on it then fails).
std::string ToHostPath(const std::wstring& windowsPath);

// Windows form of a host path: inside a drive's folder "X:\...", otherwise "\...";
// always with backslashes. A relative host path stays relative with backslashes.
std::wstring FromHostPath(const std::string& hostPath);

} // namespace platform
