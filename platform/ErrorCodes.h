#pragma once
// Windows error codes that the launcher's checks and log texts use.
#include <cstdint>

namespace platform {

constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorPathNotFound = 3;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidData = 13;
constexpr long kErrorSharingViolation = 32;
constexpr long kErrorAlreadyExists = 183;
constexpr long kErrorMoreData = 234;
constexpr long kErrorDirNotEmpty = 145;
constexpr long kErrorHandleDiskFull = 39;
constexpr long kErrorDiskFull = 112;

// The calling thread's last error, as Windows would report it for the last failed
// call of this layer (mapped from errno).
long GetLastError();
void SetLastError(long code);

} // namespace platform
