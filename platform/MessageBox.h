#pragma once
// Message boxes through one call. An OK box carries the warning icon, a Yes/No box the
// question icon. With VARNOQ_MESSAGEBOX=ok|yes|no every box is answered at once with
// that answer and written as one line "messagebox: <text>" to standard error. Otherwise
// the presenter installed by the window layer shows it (modal, on the UI thread, the
// caller waiting); without one the text is printed the same way and answered OK/Yes.
#include <functional>
#include <string>

namespace platform {

enum class MessageBoxButtons { Ok, YesNo };
constexpr int kIdOk = 1;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

struct MessageBoxRequest {
    std::wstring text;
    std::wstring caption; // empty: the system's default caption
    MessageBoxButtons buttons = MessageBoxButtons::Ok;
    bool defaultNo = false;
};

int ShowMessageBox(const MessageBoxRequest& request);

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace platform
