#pragma once
// What stands where a game file must go: a folder of the same name (a file cannot
// replace it), or a file where one of its folders must be. The player is told which, by
// its full path, as no later run can clear it on its own.
#include <string>
#include <vector>

// The words for the first listed path that has such an obstacle, or "" when none has.
std::wstring DescribePlaceObstacle(const std::wstring& installDir,
                                   const std::vector<std::wstring>& paths);
