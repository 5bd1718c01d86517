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

// Where the game is, or goes.
struct InstallPlace {
    std::wstring dir; // ends with a backslash; "" when no folder can be used
    // Why the recorded folder could not be used ("" when it could, or when there was no
    // record): the record is damaged, or its folder is on a missing drive or cannot be
    // written.
    std::wstring problem;
    // The installation was found elsewhere (true) or is made anew in dir (false), when
    // there is a problem.
    bool found = false;
};

// The recorded folder when it takes files; otherwise the game's existing installation
// on a fixed drive (ExistingInstall.h), and only then a new folder on the first fixed
// drive with room (data drives before the system drive), never the unusable one again.
// The place found or made is recorded; its probe file is written.
InstallPlace FindInstallPlace(const std::wstring& folderName);

// FindInstallPlace's folder.
std::wstring GetInstallDir(const std::wstring& folderName);

// The steps, exposed for tests.
std::wstring ReadInstallPath(const std::wstring& folderName);
void WriteInstallPath(const std::wstring& path, const std::wstring& folderName);
std::wstring GetRegistryKeyPath(const std::wstring& folderName);
std::vector<std::wstring> ListLogicalDrives();
// The drives a new installation may go to, in the order they are tried: fixed data
// drives with room, then the system drive with room.
std::vector<std::wstring> InstallDriveCandidates(const std::vector<std::wstring>& roots);
std::wstring ChooseInstallDrive(const std::vector<std::wstring>& roots);
bool IsSuitableDataDrive(const std::wstring& root);
bool IsSystemDrive(const std::wstring& root);
