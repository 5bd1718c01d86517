#pragma once
#include "sys/LauncherConfig.h"
#include <string>

// Fills config from the file at path (a missing file leaves everything empty).
void ReadLauncherConfig(const std::wstring& path, LauncherConfig& config);

// Reads "config_plok.ini" beside the executable; without ResourceHost shows
// kNotInHallMessage and ends the process with code 0.
void LoadLauncherConfig(LauncherConfig& config);
