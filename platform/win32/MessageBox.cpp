#include "platform/MessageBox.h"

#include "platform/Text.h"
#include "platform/Win32Names.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter;

// One write, so lines of boxes shown from two threads never mix.
void WriteLine(const std::wstring& text) {
    const std::string line = "messagebox: " + ToUtf8(text) + "\n";
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (error && error != INVALID_HANDLE_VALUE)
        ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// The fixed answer of the unattended mode (tests and unattended runs); 0 when off.
int FixedAnswer(MessageBoxButtons buttons) {
    const char* setting = std::getenv("VARNOQ_MESSAGEBOX");
    if (!setting)
        return 0;
    const std::string answer = setting;
    int id = 0;
    if (answer == "ok")
        id = kIdOk;
    else if (answer == "yes")
        id = kIdYes;
    else if (answer == "no")
        id = kIdNo;
    if (id != 0 && buttons == MessageBoxButtons::Ok)
        return kIdOk;
    return id;
}

// The system's box, modal for the calling thread, which it holds until answered.
int SystemMessageBox(const MessageBoxRequest& request) {
    UINT type = MB_TASKMODAL | MB_SETFOREGROUND;
    if (request.buttons == MessageBoxButtons::Ok)
        type |= MB_OK | MB_ICONWARNING;
    else
        type |= MB_YESNO | MB_ICONQUESTION | (request.defaultNo ? MB_DEFBUTTON2 : 0);
    const int answer =
        ::MessageBoxW(nullptr, request.text.c_str(),
                      request.caption.empty() ? nullptr : request.caption.c_str(), type);
    if (answer == IDYES)
        return kIdYes;
    if (answer == IDNO)
        return kIdNo;
    return kIdOk;
}

} // namespace

int ShowMessageBox(const MessageBoxRequest& request) {
    if (const int answer = FixedAnswer(request.buttons)) {
        WriteLine(request.text);
        return answer;
    }
    MessageBoxPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        presenter = g_presenter;
    }
    if (presenter)
        return presenter(request);
    return SystemMessageBox(request);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

} // namespace platform
