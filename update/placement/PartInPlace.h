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

// A part an earlier run fetched whole but could not put in place, found again: one with
// no record of a cut transfer whose content is the file md5 names is put in place
// without fetching it again (Placed, or InUse when still held). NotKept when there is no
// such part: the file is fetched as usual.
enum class KeptPart { NotKept, Placed, InUse };
KeptPart PlaceKeptPart(const std::wstring& partPath, const std::wstring& localPath,
                       const std::wstring& md5);
