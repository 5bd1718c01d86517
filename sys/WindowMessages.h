#pragma once
// Messages between the update engine and the launcher window.
#include "platform/Messages.h"

constexpr uint32_t WM_SET_FILE_NAME = platform::WM_USER + 1;
constexpr uint32_t WM_UPDATE_PROGRESS = platform::WM_USER + 2; // wParam received, lParam total
constexpr uint32_t WM_UPDATE_FINISHED = platform::WM_USER + 3;
constexpr uint32_t WM_LOGIN_OK = platform::WM_USER + 4;
// While a download waits out a busy resource host: wParam the seconds left (0: the wait
// is over), lParam 1 on the first message of a pause.
constexpr uint32_t WM_UPDATE_WAITING = platform::WM_USER + 5;

// Posts to the launcher window found through the application's main window; nothing
// is posted while there is none.
void PostToLauncherWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);
