#pragma once
// The game's installation where the launcher would have made it: "<drive>\<folder
// name>\" on a fixed drive, holding the engine's records. Looked for before a new place
// is chosen, so that a lost or damaged registry record, or a recorded folder that can no
// longer be used, does not make a second copy of a game that is already there.
#include <string>

// The first such folder (drives in letter order; one with a saved launch list before one
// with only the probe file) that takes a file, other than except (compared without
// letter case); "" when there is none.
std::wstring FindExistingInstall(const std::wstring& folderName, const std::wstring& except);

// Writes the probe file "checkdirexist.text" (FileExist) into folder: true when the
// folder takes files.
bool ProveInstallFolder(const std::wstring& folder);
