#include "platform/ErrorCodes.h"

#include "platform/Win32Names.h"

namespace platform {

// The system's own last error: the layer's calls are Win32 calls here.
long GetLastError() {
    return static_cast<long>(::GetLastError());
}

void SetLastError(long code) {
    ::SetLastError(static_cast<DWORD>(code));
}

} // namespace platform
