#pragma once
// The background window: the per-pixel-alpha picture "bg.png" that gives the launcher
// its shape, carries the launcher dialog over its web area and is dragged about by
// pressing anywhere on it. The application's main window.
#include "platform/ui/Dialog.h"
#include "platform/ui/Picture.h"
#include "sys/LauncherConfig.h"
#include "ui/CVarnoqDownloaderDlg.h"

class CBGDialog : public platform::ui::Dialog {
public:
    explicit CBGDialog(const LauncherConfig& config);

    CVarnoqDownloaderDlg& LauncherDlg() { return m_launcherDlg; }
    // The update engine posts to the launcher through the main window.
    platform::Window* OwnedPopup() override { return &m_launcherDlg; }

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool PreTranslateMessage(const platform::MSG& msg) override;
    bool OnInitDialog() override;
    void OnOK() override {}

    void DrawLayeredImage(const platform::ui::Picture& image);

private:
    void PlaceLauncher();

    const LauncherConfig& m_config;
    int m_hIcon;
    CVarnoqDownloaderDlg m_launcherDlg;
};
