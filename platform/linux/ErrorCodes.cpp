/*
 * Keeps a last error code per thread, so threads never overwrite each other's.
 */
#include "platform/ErrorCodes.h"

namespace platform {

namespace {
thread_local long t_lastError = kErrorSuccess;
}

long GetLastError() {
    return t_lastError;
}

void SetLastError(long code) {
    t_lastError = code;
}

} // namespace platform
