#pragma once
// The launcher's own options. The hall passes one argument of comma-terminated items
// ("ID=...,Key=...,PID=...,"); an argument that is exactly one of these options is a
// person at a console asking about the program, answered without a window.
#include <string>
#include <vector>

enum class LauncherInfo { None, Help, Version };

// Help for "--help", "-h" or "/?", Version for "--version" (the first that occurs).
LauncherInfo LauncherInfoRequest(const std::vector<std::string>& arguments);

// The text of --help, and of --version ("varnoq-downloader 1.0.0.19 (launcher 3)": the
// launcher's own version number in brackets, which the self-update reads back from a
// fetched launcher).
std::string LauncherUsage();
std::string LauncherVersionLine();
