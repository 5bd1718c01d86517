#pragma once
// The settings record read once from "config_plok.ini" beside the executable.
#include <string>

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct Offset {
    int x = 0;
    int y = 0;
};

struct LauncherConfig {
    std::wstring Version;
    std::wstring APPID;
    std::wstring ExeName;
    std::wstring LoginPage;
    std::wstring ServerListPage;
    std::wstring Path;
    std::wstring ResourceHost;
    std::wstring VersionFileName;
    Rect WebRect;
    Offset WithCloseOffset;
    Rect CloseRect;
    Rect MinimizeRect;
    bool ShowClose = false;
    bool ShowMinimize = false;
    bool AllClient = false;
    // The operator's public release key (base64); empty: the built-in one, if any.
    std::wstring ReleaseKey;
    // The origin whose page may command the launcher; empty: the build setting.
    std::wstring OperatorWebOrigin;
};
