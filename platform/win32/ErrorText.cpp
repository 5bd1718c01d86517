/*
 * Turns a Win32 error code into readable text, falling back on the number when the system has no
 * message for it.
 */
#include "platform/ErrorText.h"

#include "platform/Win32Names.h"

namespace platform {

// The system's own message text for the code, without its line end.
std::wstring ErrorText(long code) {
    // The system allocates the text and stores its address here, hence the cast below; it must go
    // back through LocalFree once copied.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : std::wstring();
    if (text)
        ::LocalFree(text);
    // "Access is denied.\r\n" becomes "Access is denied".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? L"error " + std::to_wstring(code) : message;
}

} // namespace platform
