#pragma once
// Before a run commits the launch list that names the files it installed, those files
// (and the folder entries of their renames) are put on stable storage, so that a power
// cut at any moment leaves either the old list and manifest (and the next start sees the
// same changes again) or the new ones with every file they name whole.
#include <functional>
#include <string>

// On Linux one flush of the file system that holds installDir (syncfs); where the system
// has none for a user (Windows) each listed file that wrote(path) says the run wrote is
// flushed on its own, and every folder they lie in. False when a flush failed.
bool FlushInstalledFiles(
    const std::wstring& installDir, const std::wstring& listPath,
    const std::function<bool(const std::wstring& path, const std::wstring& md5)>& wrote);
