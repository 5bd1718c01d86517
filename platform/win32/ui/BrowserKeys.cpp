#include "platform/win32/ui/BrowserKeys.h"

namespace platform::ui {

bool IsBrowserCommandKey(const KeyPress& key) {
    const UINT k = key.virtualKey;
    switch (k) {
    case VK_F5:  // reload
    case VK_F3:  // find
    case VK_F11: // full screen
    case VK_BROWSER_BACK:
    case VK_BROWSER_FORWARD:
    case VK_BROWSER_REFRESH:
    case VK_BROWSER_STOP:
    case VK_BROWSER_SEARCH:
    case VK_BROWSER_FAVORITES:
    case VK_BROWSER_HOME:
        return true;
    case VK_BACK: // back, outside text
        return !key.editing && !key.control && !key.alt;
    case VK_LEFT: // Alt+Left and Alt+Right: back and forward
    case VK_RIGHT:
    case VK_HOME: // Alt+Home: the home page
        return key.alt;
    default:
        break;
    }
    if (!key.control || key.alt)
        return false;
    // Ctrl with: reload, open, location, new window, new tab, duplicate, close, print,
    // save, find, search, view source, history, favourites, feeds, add favourite.
    switch (k) {
    case 'R':
    case 'O':
    case 'L':
    case 'N':
    case 'T':
    case 'K':
    case 'W':
    case 'P':
    case 'S':
    case 'F':
    case 'E':
    case 'U':
    case 'H':
    case 'I':
    case 'J':
    case 'G':
    case 'D':
    case 'B':
        return true;
    default:
        return false;
    }
}

} // namespace platform::ui
