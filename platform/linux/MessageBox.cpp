#include "platform/MessageBox.h"

#include "platform/Text.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter;

// One write, so lines of boxes shown from two threads never mix.
void WriteLine(const std::wstring& text) {
    const std::string line = "messagebox: " + ToUtf8(text) + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The fixed answer of the non-interactive mode; 0 when the mode is off.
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
    WriteLine(request.text);
    return request.buttons == MessageBoxButtons::Ok ? kIdOk : kIdYes;
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

} // namespace platform
