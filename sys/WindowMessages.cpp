/*
 * Reaches the launcher in two steps, main window and then its owned popup, dropping the message
 * when either is missing.
 */
#include "sys/WindowMessages.h"

void PostToLauncherWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    platform::Window* mainWindow = platform::GetMainWindow();
    if (!mainWindow)
        return;
    platform::Window* launcher = mainWindow->OwnedPopup();
    if (!launcher)
        return;
    platform::PostMessage(launcher, message, wParam, lParam);
}
