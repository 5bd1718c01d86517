#pragma once
// The settings record read once from "config_plok.ini" beside the executable.
#include <cstdint>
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
    // The oldest release a launcher with a key accepts ("MinimumRelease", as text; see
    // ChooseMinimumRelease); empty: the build setting.
    std::wstring MinimumRelease;
    // The origin whose page may command the launcher; empty: the build setting.
    std::wstring OperatorWebOrigin;
    // The update run's speed limit in bytes per second ("MaxDownloadRate", with an
    // optional K or M for 1024 or 1024 * 1024); 0: none.
    uint64_t MaxDownloadRate = 0;
    // How many ranges of the client package are fetched at once, each over a connection
    // of its own, when the host answers ranges ("PackagePieces", 1 to 16); 1: in one piece.
    int PackagePieces = 8;
};
