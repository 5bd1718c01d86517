/*
 * Settles who answers a message box: the environment setting first, then the installed presenter,
 * and the system's own box last. The presenter may be replaced from another thread, so a mutex
 * guards it.
 */
#include "platform/MessageBox.h"

#include "platform/MessageBoxSystem.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace platform {

namespace {

std::mutex g_presenterMutex;
MessageBoxPresenter g_presenter;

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
    // An OK box has one possible answer: "no" gives 1 here, not 7. An unknown word leaves id at 0,
    // so the box is shown.
    if (id != 0 && buttons == MessageBoxButtons::Ok)
        return kIdOk;
    return id;
}

} // namespace

int ShowMessageBox(const MessageBoxRequest& request) {
    if (const int answer = FixedAnswer(request.buttons)) {
        WriteMessageBoxLine(request.text);
        return answer;
    }
    MessageBoxPresenter presenter;
    {
        // Copied under the lock but called after its release, so a box left open never blocks
        // SetMessageBoxPresenter.
        std::lock_guard<std::mutex> lock(g_presenterMutex);
        presenter = g_presenter;
    }
    if (presenter)
        return presenter(request);
    return ShowSystemMessageBox(request);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    g_presenter = std::move(presenter);
}

} // namespace platform
