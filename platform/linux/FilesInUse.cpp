#include "platform/FilesInUse.h"

#include "platform/ErrorCodes.h"

namespace platform {

// Renames and deletions never meet a held file here; the codes come only from a layer
// call that failed for another reason, so the answer follows the codes alone.
bool IsFileInUseError(long error, const std::wstring&) {
    return error == kErrorSharingViolation || error == kErrorLockViolation;
}

std::vector<std::wstring> ProgramsUsingFile(const std::wstring&) {
    return {};
}

bool RetryWhileInUse(const std::wstring&, const std::function<bool()>&) {
    return false;
}

} // namespace platform
