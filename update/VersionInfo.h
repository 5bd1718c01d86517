#pragma once
#include <cstdint>
#include <string>

// What the version manifest decides for this run.
struct VersionInfo {
    bool launchFull = false;
    bool mainClientChanged = false;
    bool needLaunchMd5 = false;
    int32_t mainMini = 0;
    int32_t fileSize = 0;
    std::wstring cdn;
};
