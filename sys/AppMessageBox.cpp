/*
 * Builds one message box request per call, with both public functions going through Show, which
 * adds the caption. The Yes/No form reduces the answer to a bool.
 */
#include "sys/AppMessageBox.h"

#include "platform/MessageBox.h"
#include "sys/FileHelpers.h"

namespace {

// The application's title: the executable's file name without its extension.
std::wstring ApplicationTitle() {
    std::wstring name = GetModuleExeName();
    // The last dot counts, so "my.app.exe" gives "my.app"; a name without a dot stays whole.
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

int Show(const std::wstring& text, platform::MessageBoxButtons buttons, bool defaultNo) {
    platform::MessageBoxRequest request;
    request.text = text;
    request.caption = ApplicationTitle();
    request.buttons = buttons;
    request.defaultNo = defaultNo;
    return platform::ShowMessageBox(request);
}

} // namespace

void AppMessageBoxOk(const std::wstring& text) {
    Show(text, platform::MessageBoxButtons::Ok, false);
}

bool AppMessageBoxYesNo(const std::wstring& text, bool defaultNo) {
    // Any result other than kIdYes counts as false.
    return Show(text, platform::MessageBoxButtons::YesNo, defaultNo) == platform::kIdYes;
}
