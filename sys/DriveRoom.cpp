/*
 * Compares the bytes a run needs with the bytes a drive has free and words the shortage for the
 * player. FitsOnDrive makes the comparison and calls on the other functions only when the answer
 * is no.
 */
#include "sys/DriveRoom.h"

#include "platform/Drives.h"

#include <cstdio>

std::wstring DriveOfPath(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':' &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')))
        return path.substr(0, 2);
    return path;
}

std::wstring ReadableBytes(uint64_t bytes) {
    if (bytes < 1024)
        return std::to_wstring(bytes) + (bytes == 1 ? L" byte" : L" bytes");
    const wchar_t* const units[] = {L"KiB", L"MiB", L"GiB", L"TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // 5242880 bytes start as 5120.0 KiB and become "5.0 MiB". The search stops at TiB, so larger
    // counts just show a larger number.
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%.1f %ls", value, units[unit]);
    return text;
}

std::wstring NotEnoughRoomText(const std::wstring& path, uint64_t needed, uint64_t freeBytes) {
    // Held at 0, as an unsigned subtraction would wrap to a huge count.
    const uint64_t missing = needed > freeBytes ? needed - freeBytes : 0;
    return L"not enough room on drive " + DriveOfPath(path) + L" (" + ReadableBytes(missing) +
           L" more needed: " + ReadableBytes(needed) + L" to write, " + ReadableBytes(freeBytes) +
           L" free)";
}

bool FitsOnDrive(const std::wstring& path, uint64_t needed, std::wstring& reason) {
    uint64_t freeBytes = 0;
    if (!platform::GetFreeBytesAvailable(path, freeBytes) || needed <= freeBytes)
        return true;
    // The one place where reason is written.
    reason = NotEnoughRoomText(path, needed, freeBytes);
    return false;
}
