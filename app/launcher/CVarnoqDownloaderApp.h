#pragma once
// The application object: loads the configuration when it is constructed, then runs
// the start-up sequence and the background window's modal loop.
#include "app/LaunchParams.h"
#include "sys/LauncherConfig.h"

#include <string>
#include <vector>

class CVarnoqDownloaderApp {
public:
    // Loads "config_plok.ini"; without a resource host the process ends here.
    CVarnoqDownloaderApp();

    // The start-up sequence and the whole run; always false (no loop of its own).
    // arguments are the program's own, after its name (UTF-8), for a new launcher that
    // takes this one's place.
    bool InitInstance(const std::wstring& commandLineTail,
                      const std::vector<std::string>& arguments);
    int ExitInstance();

    const LaunchParams& Params() const { return m_params; }

private:
    LaunchParams m_params;
    LauncherConfig m_config;
};
