#pragma once
// The installation folder: the one recorded under HKCU "Software\PLOK\Varnoq" (value
// "Path"), or a new one on the first fixed drive with at least 4 GiB free.
#include <string>
#include <vector>

// The message shown when a drive has no room for the game.
extern const wchar_t* const kLowDiskSpaceMessage;

// The installation folder's name for the configured Path: "tovr" when it is empty, so
// that the game never lands in a drive's root.
std::wstring InstallFolderName(const std::wstring& configuredPath);

std::wstring GetInstallDir(const std::wstring& folderName);

// The steps, exposed for tests.
std::wstring ResolveInstallDir(const std::wstring& folderName);
std::wstring ReadInstallPath(const std::wstring& folderName);
void WriteInstallPath(const std::wstring& path, const std::wstring& folderName);
std::wstring GetRegistryKeyPath(const std::wstring& folderName);
std::vector<std::wstring> ListLogicalDrives();
std::wstring ChooseInstallDrive(const std::vector<std::wstring>& roots);
bool IsSuitableDataDrive(const std::wstring& root);
bool IsSystemDrive(const std::wstring& root);
