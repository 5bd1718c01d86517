#pragma once
// Puts a fetched part, whole and checked, in place of the installed copy. When another
// program holds the installed copy (the game still running, an anti-cheat module, a
// virus scanner) even after the layer waited for it and tried moving it aside, the part
// stays beside its place for the next attempt and the player is told which file is in
// use, by which program where the system can say, and to close it and try again. Any
// other failure deletes the part.
#include <string>

enum class PartPut {
    Placed,
    InUse,  // the installed copy is held by another program; the part is kept
    Failed, // the part is deleted
};

PartPut PutPartInPlace(const std::wstring& partPath, const std::wstring& localPath);
