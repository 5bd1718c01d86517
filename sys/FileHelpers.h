#pragma once
// Shared file-system helpers over the platform layer.
#include <functional>
#include <string>

// Creates a folder with every missing parent (backslash-separated); true when the
// folder exists afterwards.
bool CreateDirectoryChain(const std::wstring& path);

// Deletes everything below folder except entries whose lower-cased full path contains
// keep1, or keep2 when keep1 is not empty. The folder itself stays.
void DeleteDirectoryContents(const std::wstring& folder, const std::wstring& keep1,
                             const std::wstring& keep2);

// Deletes everything below folder except the entries keep answers true for (given the
// full path and whether the entry is a folder; a kept folder is not looked into). Folders
// that hold a kept entry stay. The folder itself stays.
void DeleteDirectoryContentsExcept(const std::wstring& folder,
                                   const std::function<bool(const std::wstring&, bool)>& keep);

// url + "?v=" + version.
std::wstring AppendVersionQuery(const std::wstring& url, const std::wstring& version);

// Folder of the running executable (no trailing backslash) and its file name.
std::wstring GetModuleDirectory();
std::wstring GetModuleExeName();
