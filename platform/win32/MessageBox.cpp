/*
 * Shows a message box through the system, or writes its text as one UTF-8 line to standard error.
 * The line is dropped when the process has no standard error handle. For the box, the request's
 * buttons choose the style and the system's answer is turned into the layer's own ids.
 */
#include "platform/MessageBoxSystem.h"

#include "platform/Text.h"
#include "platform/Win32Names.h"

#include <string>

namespace platform {

void WriteMessageBoxLine(const std::wstring& text) {
    const std::string line = "messagebox: " + ToUtf8(text) + "\n";
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error && error != INVALID_HANDLE_VALUE)
        ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The system's box, modal for the calling thread, which it holds until answered.
int ShowSystemMessageBox(const MessageBoxRequest& request) {
    UINT type = MB_TASKMODAL | MB_SETFOREGROUND;
    if (request.buttons == MessageBoxButtons::Ok)
        type |= MB_OK | MB_ICONWARNING;
    else
        type |= MB_YESNO | MB_ICONQUESTION | (request.defaultNo ? MB_DEFBUTTON2 : 0);
    // A null caption makes the system use its default title, where an empty string would leave the
    // title blank.
    const int answer =
        ::MessageBoxW(nullptr, request.text.c_str(),
                      request.caption.empty() ? nullptr : request.caption.c_str(), type);
    if (answer == IDYES)
        return kIdYes;
    if (answer == IDNO)
        return kIdNo;
    return kIdOk;
}

} // namespace platform
