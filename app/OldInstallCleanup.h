#pragma once
// Removes the shortcuts and game folders that an older stand-alone installation left
// behind. Silent: every failure is passed over.
void CleanupOldInstallations();
