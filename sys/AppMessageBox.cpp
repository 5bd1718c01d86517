/*
 * Shows the application's OK and yes/no boxes, or keeps the OK texts back for a thread that asked
 * for it. The redirection is a pointer in the thread's notes, so other threads go on showing
 * theirs.
 */
#include "sys/AppMessageBox.h"

#include "platform/MessageBox.h"
#include "sys/FileHelpers.h"
#include "sys/ThreadNotes.h"

#include <mutex>

namespace {

// The application's title: the executable's file name without its extension.
std::wstring ApplicationTitle() {
    // Only the last dot counts: "a.b.exe" becomes "a.b".
    std::wstring name = GetModuleExeName();
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

int Show(const std::wstring& text, platform::MessageBoxButtons buttons, bool defaultNo) {
    // One box at a time: transfers that run together may fail together.
    static std::mutex shown;
    // Held until the box is answered, so a second thread waits here.
    const std::lock_guard<std::mutex> one(shown);
    platform::MessageBoxRequest request;
    request.text = text;
    request.caption = ApplicationTitle();
    request.buttons = buttons;
    request.defaultNo = defaultNo;
    return platform::ShowMessageBox(request);
}

} // namespace

void AppMessageBoxOk(const std::wstring& text) {
    if (std::vector<std::wstring>* kept = CurrentThreadNotes().keptBoxes) {
        kept->push_back(text);
        return;
    }
    Show(text, platform::MessageBoxButtons::Ok, false);
}

// Not kept for later even inside BoxesKeptForLater, since the caller needs the answer now.
bool AppMessageBoxYesNo(const std::wstring& text, bool defaultNo) {
    return Show(text, platform::MessageBoxButtons::YesNo, defaultNo) == platform::kIdYes;
}

BoxesKeptForLater::BoxesKeptForLater(std::vector<std::wstring>& boxes)
    : m_before(CurrentThreadNotes().keptBoxes) {
    CurrentThreadNotes().keptBoxes = &boxes;
}

// Restoring the earlier pointer lets these scopes nest.
BoxesKeptForLater::~BoxesKeptForLater() {
    CurrentThreadNotes().keptBoxes = m_before;
}
