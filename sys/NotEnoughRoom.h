#pragma once
// The words a player reads when a drive has no room for what the update must write.
#include <cstdint>
#include <string>

// "drive D: is full: at least 12.3 MB more are needed; free some space there and start
// again", for a Windows-form path on drive D:. A path on no drive letter is named as its
// folder; bytesMissing 0 (not known) leaves the amount out.
std::wstring NotEnoughRoomMessage(const std::wstring& path, uint64_t bytesMissing);

// ": at least 12.3 MB more are needed" (rounded up to a tenth), or "" for 0.
std::wstring RoomNeededText(uint64_t bytesMissing);
