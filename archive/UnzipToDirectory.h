#pragma once
#include <string>

// Unpacks every entry of the zip archive into destDir (which must exist), keeping
// folder paths and overwriting files. Entries that are absolute, carry a drive colon
// or have a ".." part are never written. Reports go to standard output and LogText.
void UnzipToDirectory(const std::wstring& zipPath, const std::wstring& destDir);
