// Linked into every shipped program (scripts/windows/ShippedPrograms.cmake): before any
// other constructor runs, the system looks for libraries in System32 only, never in the
// program's folder or the current one, so a DLL of a system library's name planted beside
// the program (a Downloads folder) is never loaded. The system libraries that are not
// loaded with the system itself are delay-loaded, so none of them has been looked for yet.
#include "platform/Win32Names.h"

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32

__attribute__((constructor(101))) void LoadSystemLibrariesFromSystem32Only() {
    // Not the current folder for a name without a folder, on every system.
    ::SetDllDirectoryW(L"");
    // Windows 8 on, and Windows 7 with its loader update (KB2533623): looked up, since an
    // import would keep the program from starting where it is missing.
    using SetDirectories = BOOL(WINAPI*)(DWORD);
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
        if (auto set = reinterpret_cast<SetDirectories>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories"))))
            set(kSearchSystem32);
}

} // namespace
