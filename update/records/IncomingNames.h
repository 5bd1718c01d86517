#pragma once
// The names a run may put in place before the list naming them is committed, kept beside
// the game ("varnoq-incoming.txt", one "path:" line each) from before the first file is
// written until the list is committed. A run stopped in between (a full disk, a power cut,
// the player) leaves it, so the next run that commits a list also removes what the stopped
// one put in place and its own list does not name: a rollback after a stopped update still
// ends with exactly the release.
#include <functional>
#include <string>

extern const wchar_t* const kIncomingNamesFile;

// Adds the names forEachName gives to the record in installDir, keeping what an earlier
// stopped run recorded; written whole or not at all. False when it could not be written.
bool RecordIncomingNames(
    const std::wstring& installDir,
    const std::function<void(const std::function<void(const std::wstring&)>&)>& forEachName);

// Calls onName for every name of the record (none when there is none).
void ForEachIncomingName(const std::wstring& installDir,
                         const std::function<void(const std::wstring&)>& onName);

// Removes the record once its names are named by the committed list or removed.
void ForgetIncomingNames(const std::wstring& installDir);
