#pragma once
// What the engine may do with one path of a launch file list.
#include "platform/Files.h"

#include <cstdint>
#include <string>
#include <vector>

// A list path must name a file inside the installation folder. Empty paths, rooted
// paths ("\x", "/x"), paths with a drive colon, with a ".." part (either separator) or
// with a NUL character could make the launcher write or delete elsewhere (a NUL cuts
// the name the system sees); they are never fetched, checked or deleted. Nor are names
// Windows cannot hold (sys/WindowsNames.h): the launcher could never create them.
bool IsSafeLaunchPath(const std::wstring& path);

// True when the file can be opened as a shared read stream (closed again at once;
// folders and unreadable files count as absent).
bool CanOpenForReading(const std::wstring& path);

// CanOpenForReading for many files, present[i] for paths[i]: the look-ups go to the
// system in batches (platform/FileBatches.h). Each path counts as one call below.
void CanOpenForReadingMany(const std::vector<std::wstring>& paths, std::vector<bool>& present);
// The same, with each present file's stamp.
void CanOpenForReadingMany(const std::vector<std::wstring>& paths, std::vector<bool>& present,
                           std::vector<platform::FileStamp>& stamps);

// How many times this process called CanOpenForReading (tests count the passes over a
// list's files with it).
uint64_t PresenceLookUps();
