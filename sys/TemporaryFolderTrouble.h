#pragma once
// The words for a temporary folder (TMP) that took no file of this run: full, or not
// writable. The manifest and the launch list arrive there first, so without it nothing
// can be updated, and "the resource host could not be reached" would send the player to
// the wrong place.
#include <string>

std::wstring DescribeTemporaryFolderTrouble();
