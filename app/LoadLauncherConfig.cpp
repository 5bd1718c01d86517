#include "app/LoadLauncherConfig.h"

#include "app/ScanIntegers.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "sys/ByteRate.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "update/KeyValueMap.h"
#include "update/UpdateWorkflow.h"

#include <cstdint>

namespace {

// A missing key and a key with an empty value look the same to the callers.
std::wstring Lookup(const KeyValueMap& map, const wchar_t* key) {
    const auto found = map.find(key);
    return found == map.end() ? std::wstring() : found->second;
}

// Decimal digits only, 1 to 16.
bool ParsePackagePieces(const std::wstring& text, int& pieces) {
    if (text.empty() || text.size() > 2)
        return false;
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    if (value < 1 || value > 16)
        return false;
    pieces = value;
    return true;
}

// Sums as the Windows build computes them: wrapping instead of overflowing.
int WrappingAdd(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// "x, y, width, height" into corners; numbers the scan does not reach stay 0.
Rect ParseRect(const std::wstring& value) {
    // "10, 20, 300, 200" gives left 10, top 20, right 310, bottom 220. "10, 20" stores two numbers
    // and gives right 10, bottom 20, a rectangle without area.
    int numbers[4] = {0, 0, 0, 0};
    if (!value.empty())
        ScanCommaSeparatedIntegers(value, numbers, 4);
    Rect rect;
    rect.left = numbers[0];
    rect.top = numbers[1];
    rect.right = WrappingAdd(numbers[0], numbers[2]);
    rect.bottom = WrappingAdd(numbers[1], numbers[3]);
    return rect;
}

Offset ParseOffset(const std::wstring& value) {
    int numbers[2] = {0, 0};
    if (!value.empty())
        ScanCommaSeparatedIntegers(value, numbers, 2);
    return Offset{numbers[0], numbers[1]};
}

// Exact, case-sensitive comparison: "True", "1" and an empty value all give false.
bool ParseBool(const std::wstring& value) {
    return value == L"true";
}

} // namespace

void ReadLauncherConfig(const std::wstring& path, LauncherConfig& config) {
    KeyValueMap map;
    ReadKeyValueFile(path, map, L'=');
    config.Version = Lookup(map, L"Version");
    config.APPID = Lookup(map, L"APPID");
    config.ExeName = Lookup(map, L"ExeName");
    config.LoginPage = Lookup(map, L"LoginPage");
    config.ServerListPage = Lookup(map, L"ServerListPage");
    config.Path = Lookup(map, L"Path");
    config.ResourceHost = Lookup(map, L"ResourceHost");
    config.VersionFileName = Lookup(map, L"VersionFileName");
    config.WebRect = ParseRect(Lookup(map, L"WebRect"));
    config.WithCloseOffset = ParseOffset(Lookup(map, L"WithCloseOffset"));
    config.CloseRect = ParseRect(Lookup(map, L"CloseRect"));
    config.MinimizeRect = ParseRect(Lookup(map, L"MinimizeRect"));
    config.ShowClose = ParseBool(Lookup(map, L"ShowClose"));
    config.ShowMinimize = ParseBool(Lookup(map, L"ShowMinimize"));
    config.AllClient = ParseBool(Lookup(map, L"AllClient"));
    config.ReleaseKey = Lookup(map, L"ReleaseKey");
    config.MinimumRelease = Lookup(map, L"MinimumRelease");
    config.OperatorWebOrigin = Lookup(map, L"OperatorWebOrigin");
    const std::wstring rate = Lookup(map, L"MaxDownloadRate");
    if (!rate.empty() && !ParseByteRate(rate, config.MaxDownloadRate))
        LogText(L"MaxDownloadRate=" + rate +
                L" is not a rate (bytes per second, optionally with K or M); no limit");
    const std::wstring pieces = Lookup(map, L"PackagePieces");
    if (!pieces.empty() && !ParsePackagePieces(pieces, config.PackagePieces))
        LogText(L"PackagePieces=" + pieces + L" is not a number from 1 to 16; " +
                std::to_wstring(config.PackagePieces) + L" pieces");
}

void LoadLauncherConfig(LauncherConfig& config) {
    ReadLauncherConfig(GetModuleDirectory() + L"\\config_plok.ini", config);
    if (!config.ResourceHost.empty())
        return;
    // No window exists yet and the title is not set: the system's default caption.
    platform::MessageBoxRequest request;
    request.text = kNotInHallMessage;
    platform::ShowMessageBox(request);
    platform::ExitProcessNow(0);
}
