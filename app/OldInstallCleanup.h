#pragma once
// Removes the shortcuts and game folders that an older stand-alone installation left
// behind. Silent: every failure is passed over.
#include <string>
#include <vector>

// foldersInUse: folders that must survive (the recorded installation folder, the
// launcher's own folder); an old-installation folder that is one of them or holds one
// of them is left alone.
void CleanupOldInstallations(const std::vector<std::wstring>& foldersInUse);
