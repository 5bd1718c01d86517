#pragma once
// The window messages, commands and codes the window half of the layer delivers to a
// window's WindowProc, with the values Windows gives them.
#include "platform/Win32Names.h"
#include <cstdint>

namespace platform {

constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;

constexpr uintptr_t HTCAPTION = 2;
constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t VK_RETURN = 0x0D;
constexpr uintptr_t VK_ESCAPE = 0x1B;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// A message as the loop hands it to PreTranslateMessage before dispatching it.
struct MSG {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Two 16-bit coordinates in one parameter, as MAKELPARAM packs them.
constexpr intptr_t MakePointParam(int x, int y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                 static_cast<uint16_t>(x));
}
constexpr int PointParamX(intptr_t lParam) {
    return static_cast<int16_t>(lParam & 0xFFFF);
}
constexpr int PointParamY(intptr_t lParam) {
    return static_cast<int16_t>((lParam >> 16) & 0xFFFF);
}

} // namespace platform
