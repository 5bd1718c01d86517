#pragma once
// The form in which this layer hands a path to the system's file functions. A path
// near or beyond MAX_PATH fails there unless the system's long-path setting is on (it
// is off by default, whatever the manifest says), so such a path is made whole
// (relative parts resolved, doubled separators collapsed, '/' turned to '\') and
// given the "\\?\" prefix ("\\?\UNC\" for a share), which lifts the limit. Shorter
// paths pass unchanged, so they behave as they always have.
#include <string>

namespace platform::win32 {

std::wstring SystemPath(const std::wstring& path);

} // namespace platform::win32
