/*
 * Turns an error code into a short phrase without a closing full stop, so it can end a longer
 * message.
 */
#include "platform/ErrorText.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

namespace platform {

std::wstring ErrorText(long code) {
    switch (code) {
    case kErrorSuccess:
        return L"no error";
    case kErrorFileNotFound:
        return L"the file does not exist";
    case kErrorPathNotFound:
        return L"the folder does not exist";
    case kErrorAccessDenied:
        return L"access is denied";
    case host::kErrorBadExeFormat:
        return L"it is not a program this system can run";
    case kErrorProgramNeedsOtherSystem:
        return L"it is a Windows program and Wine, which runs such programs here, was not found";
    case host::kErrorDirectory:
        return L"its folder is not a valid folder";
    case host::kErrorFilenameTooLong:
        return L"the name is too long";
    // Codes without a phrase keep their number in the text, so 9999, if not listed above, gives
    // "error 9999".
    default:
        return L"error " + std::to_wstring(code);
    }
}

} // namespace platform
