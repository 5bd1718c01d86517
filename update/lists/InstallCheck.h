#pragma once
// Whether an installation holds what its installed launch list names.
#include <string>
#include <vector>

struct InstallCheckResult {
    bool listFound = false;                // installDir + "\launchmd5.txt" could be read
    size_t checkedFiles = 0;               // safe entries looked at
    std::vector<std::wstring> failedPaths; // missing, unreadable or another MD5, list order
    bool Complete() const { return listFound && failedPaths.empty(); }
};

// Reads the installed launch list and hashes every safe entry's file.
InstallCheckResult CheckInstalledLaunchFiles(const std::wstring& installDir);
