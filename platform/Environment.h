#pragma once
// Environment look-up as Windows answers it.
//   "TMP":         TMP if set, else a private per-user folder (mode 0700) under the
//                  user's cache folder, created on demand; handed back in Windows form.
//   "SystemDrive": "C:" (the system drive of the drive table).
// Every other name is read from the process environment unchanged.
#include <string>

namespace platform {

bool GetEnvironmentValue(const std::wstring& name, std::wstring& value);

// The user profile folder ($HOME) in Windows form.
std::wstring GetProfileFolder();

} // namespace platform
