#pragma once
#include "platform/ui/UiMessages.h"

// Neither window lets Escape or a posted close command end the program.
inline bool IsSwallowedMessage(const platform::MSG& msg) {
    return (msg.message == platform::WM_KEYDOWN && msg.wParam == platform::VK_ESCAPE) ||
           (msg.message == platform::WM_SYSCOMMAND && msg.wParam == platform::SC_CLOSE);
}
