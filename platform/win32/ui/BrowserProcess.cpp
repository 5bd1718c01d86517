#include "platform/win32/ui/BrowserProcess.h"

#include "platform/Process.h"

#include <mutex>

namespace platform::ui {

std::wstring OwnExecutableName() {
    const std::wstring path = GetModuleFileName();
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SetModernDocumentMode() {
    const std::wstring name = OwnExecutableName();
    if (name.empty())
        return false;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kBrowserEmulationKey, 0, nullptr, 0, KEY_SET_VALUE,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD mode = kIe11EdgeMode;
    const LONG result = ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                                         reinterpret_cast<const BYTE*>(&mode), sizeof mode);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

const std::vector<INTERNETFEATURELIST>& HardeningFeatures() {
    static const std::vector<INTERNETFEATURELIST> features = {
        // Script and controls of the local machine zone run locked down.
        FEATURE_LOCALMACHINE_LOCKDOWN,
        // A page cannot move itself into a zone of more trust (Internet to intranet).
        FEATURE_ZONE_ELEVATION,
        // No ActiveX installs and no file downloads started by a page.
        FEATURE_RESTRICT_ACTIVEXINSTALL,
        FEATURE_RESTRICT_FILEDOWNLOAD,
        // No prompt() boxes, no windows placed or sized to spoof the system's.
        FEATURE_BLOCK_INPUT_PROMPTS,
        FEATURE_WINDOW_RESTRICTIONS,
        // Content is handled as its declared type; binary behaviours are restricted.
        FEATURE_MIME_HANDLING,
        FEATURE_MIME_SNIFFING,
        FEATURE_BEHAVIORS,
        // Old and local protocols: no mk:, telnet:, or protocols locked in the zone.
        FEATURE_DISABLE_MK_PROTOCOL,
        FEATURE_DISABLE_TELNET_PROTOCOL,
        FEATURE_PROTOCOL_LOCKDOWN,
        // No "user:password@" addresses; Navigate refuses malformed addresses.
        FEATURE_HTTP_USERNAME_PASSWORD_DISABLE,
        FEATURE_VALIDATE_NAVIGATE_URL,
        // Objects are bound only where the control's safety checks allow.
        FEATURE_SAFE_BINDTOOBJECT,
        FEATURE_UNC_SAVEDFILECHECK,
        // No clicks from the speakers on every navigation of the page.
        FEATURE_DISABLE_NAVIGATION_SOUNDS,
    };
    return features;
}

bool HardenBrowserFeatures() {
    bool all = true;
    for (const INTERNETFEATURELIST feature : HardeningFeatures())
        if (FAILED(::CoInternetSetFeatureEnabled(feature, SET_FEATURE_ON_PROCESS, TRUE)))
            all = false;
    return all;
}

void PrepareBrowserProcess() {
    static std::once_flag once;
    // A setting that could not be made leaves the control as the system has it: the
    // page still shows, in an older mode or with the zone's own settings.
    std::call_once(once, [] {
        SetModernDocumentMode();
        HardenBrowserFeatures();
    });
}

} // namespace platform::ui
