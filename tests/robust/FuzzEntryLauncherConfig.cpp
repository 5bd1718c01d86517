/*
 * Loads one input as a configuration file and checks the loaded settings against the text the
 * key/value reader finds for their keys in the same file. Texts must be equal, flags must match
 * one exact word, and rectangles and the offset are compared with swscanf where its answer is well
 * defined. The key/value reader serves as the reference here and is not checked itself.
 */
#include "tests/robust/FuzzEntries.h"
#include "tests/robust/FuzzWorkspace.h"

#include "app/LoadLauncherConfig.h"
#include "platform/Paths.h"
#include "update/KeyValueMap.h"

#include <cstdint>
#include <cwchar>
#include <filesystem>

namespace fuzzentry {

namespace {

// A missing key and an empty value look the same to the checks.
std::wstring Value(const KeyValueMap& map, const wchar_t* key) {
    const auto it = map.find(key);
    return it == map.end() ? std::wstring() : it->second;
}

// Whether swscanf can serve as the reference: ASCII only, and no number so long that
// scanf's handling of overflow (left open by the C standard) comes into play.
bool ScanfComparable(const std::wstring& value) {
    // Counts digits in a row: 999999999 passes, a tenth digit does not, and a comma or space
    // starts again from 0.
    size_t digits = 0;
    for (wchar_t c : value) {
        if (c >= 0x80)
            return false;
        digits = (c >= L'0' && c <= L'9') ? digits + 1 : 0;
        if (digits > 9)
            return false;
    }
    return true;
}

// Keeps the low 32 bits without signed overflow: a sum of 2147483648 becomes -2147483648.
int Wrapped(int64_t sum) {
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
}

std::string CheckRect(const std::wstring& value, const Rect& rect, const char* name) {
    if (!ScanfComparable(value))
        return "";
    // The text holds left, top, width and height, while Rect holds right and bottom: 10, 20, 300,
    // 40 gives right 310 and bottom 60. Numbers swscanf does not reach stay 0.
    int n[4] = {0, 0, 0, 0};
    if (!value.empty())
        std::swscanf(value.c_str(), L"%d, %d, %d, %d", &n[0], &n[1], &n[2], &n[3]);
    if (rect.left != n[0] || rect.top != n[1] || rect.right != Wrapped(int64_t{n[0]} + n[2]) ||
        rect.bottom != Wrapped(int64_t{n[1]} + n[3]))
        return std::string(name) + " differs from what swscanf reads";
    return "";
}

} // namespace

std::string LauncherConfigLoad(const uint8_t* data, size_t size) {
    const WorkTmpScope tmp;
    const std::string folder = WorkRoot() + "/config";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/config_plok.ini";
    WriteBytes(path, std::string(reinterpret_cast<const char*>(data), size));

    LauncherConfig config;
    ReadLauncherConfig(platform::FromHostPath(path), config);
    KeyValueMap map;
    ReadKeyValueFile(platform::FromHostPath(path), map, L'=');

    const std::pair<const wchar_t*, const std::wstring*> texts[] = {
        {L"Version", &config.Version},
        {L"APPID", &config.APPID},
        {L"ExeName", &config.ExeName},
        {L"LoginPage", &config.LoginPage},
        {L"ServerListPage", &config.ServerListPage},
        {L"Path", &config.Path},
        {L"ResourceHost", &config.ResourceHost},
        {L"VersionFileName", &config.VersionFileName}};
    // A key the file lacks must leave its text empty.
    for (const auto& [key, field] : texts)
        if (*field != Value(map, key))
            return "a text setting differs from its line";
    // Copies the flags, so the configuration must be loaded by now.
    const std::pair<const wchar_t*, bool> flags[] = {{L"ShowClose", config.ShowClose},
                                                     {L"ShowMinimize", config.ShowMinimize},
                                                     {L"AllClient", config.AllClient}};
    // The values True, 1, or true with a trailing space must leave the flag false.
    for (const auto& [key, flag] : flags)
        if (flag != (Value(map, key) == L"true"))
            return "a flag is not exactly the word true";
    for (const std::string& problem :
         {CheckRect(Value(map, L"WebRect"), config.WebRect, "WebRect"),
          CheckRect(Value(map, L"CloseRect"), config.CloseRect, "CloseRect"),
          CheckRect(Value(map, L"MinimizeRect"), config.MinimizeRect, "MinimizeRect")})
        if (!problem.empty())
            return problem;
    const std::wstring offset = Value(map, L"WithCloseOffset");
    if (ScanfComparable(offset)) {
        int n[2] = {0, 0};
        if (!offset.empty())
            std::swscanf(offset.c_str(), L"%d, %d", &n[0], &n[1]);
        if (config.WithCloseOffset.x != n[0] || config.WithCloseOffset.y != n[1])
            return "WithCloseOffset differs from what swscanf reads";
    }
    return "";
}

} // namespace fuzzentry
