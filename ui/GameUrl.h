#pragma once
// The game's command line in the game-start address and the hall's connection
// parameter in it.
#include <string>

// Everything after the first "&gamedata=" (later "&" parameters included); empty
// without one.
std::wstring GameCommandLine(const std::wstring& url);

// Replaces every occurrence of the value that follows the first "PROCPARA=" (up to the
// next ",") by newValue. Unchanged when there is no such value or newValue is empty.
std::wstring ReplaceProcPara(const std::wstring& url, const std::wstring& newValue);
