#pragma once
// Resource and control ids of the launcher's windows.

constexpr int IDD_VARNOQDOWNLOADER_DIALOG = 102; // the launcher dialog
constexpr int IDD_BG_DIALOG = 133;               // the background window
constexpr int IDR_MAINFRAME = 130;               // the application icon
constexpr int IDB_CLOSE_NORMAL = 134;
constexpr int IDB_CLOSE_FOCUSED = 135;
constexpr int IDB_MINIMIZE_NORMAL = 136;
constexpr int IDB_MINIMIZE_FOCUSED = 137;

constexpr int IDC_BROWSER = 1000;
constexpr int IDC_BTN_CLOSE = 1001;
constexpr int IDC_BTN_MINIMIZE = 1002;
