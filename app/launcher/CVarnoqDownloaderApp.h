#pragma once
// The application object: loads the configuration when it is constructed, then runs
// the start-up sequence and the background window's modal loop.
#include "app/LaunchParams.h"
#include "sys/LauncherConfig.h"

#include <string>

class CVarnoqDownloaderApp {
public:
    // Loads "config_plok.ini"; without a resource host the process ends here.
    CVarnoqDownloaderApp();

    // The start-up sequence and the whole run; always false (no loop of its own).
    bool InitInstance(const std::wstring& commandLineTail);
    int ExitInstance();

    const LaunchParams& Params() const { return m_params; }

private:
    LaunchParams m_params;
    LauncherConfig m_config;
};
