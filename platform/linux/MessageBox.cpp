#include "platform/MessageBoxSystem.h"

#include "platform/Text.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace platform {

void WriteMessageBoxLine(const std::wstring& text) {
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

// Without a window layer there is nobody to ask: the text goes to standard error and
// the box takes its affirmative answer.
int ShowSystemMessageBox(const MessageBoxRequest& request) {
    WriteMessageBoxLine(request.text);
    return request.buttons == MessageBoxButtons::Ok ? kIdOk : kIdYes;
}

} // namespace platform
