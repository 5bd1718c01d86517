#pragma once
// Room on the drive that a path lies on: what a run will write against what the drive has
// free, and the plain words for the player when it does not fit.
#include <cstdint>
#include <string>

// The drive of a Windows-form path ("D:" for "D:\tovr\..."); the path itself when it names
// no drive letter.
std::wstring DriveOfPath(const std::wstring& path);

// A byte count for people: "512 bytes", "12.3 KiB", "4.0 MiB", "1.2 GiB".
std::wstring ReadableBytes(uint64_t bytes);

// "not enough room on drive D: (3.2 MiB more needed: 5.0 MiB to write, 1.8 MiB free)".
std::wstring NotEnoughRoomText(const std::wstring& path, uint64_t needed, uint64_t freeBytes);

// Whether needed bytes fit on the drive of path. When they do not, reason receives
// NotEnoughRoomText; a drive whose free space cannot be read counts as fitting (the
// writes themselves then tell).
bool FitsOnDrive(const std::wstring& path, uint64_t needed, std::wstring& reason);
