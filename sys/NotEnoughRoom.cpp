#include "sys/NotEnoughRoom.h"

namespace {

// Rounded up to a tenth, so that freeing what the message says is never too little.
std::wstring Megabytes(uint64_t bytes) {
    constexpr uint64_t kMiB = 1024 * 1024;
    const uint64_t tenths = bytes / kMiB * 10 + (bytes % kMiB * 10 + kMiB - 1) / kMiB;
    return std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + L" MB";
}

std::wstring DriveNamed(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':')
        return L"drive " + path.substr(0, 2);
    const size_t slash = path.rfind(L'\\');
    return L"the drive of " + (slash == std::wstring::npos ? path : path.substr(0, slash));
}

} // namespace

std::wstring RoomNeededText(uint64_t bytesMissing) {
    if (bytesMissing == 0)
        return L"";
    return L": at least " + Megabytes(bytesMissing) + L" more are needed";
}

std::wstring NotEnoughRoomMessage(const std::wstring& path, uint64_t bytesMissing) {
    return DriveNamed(path) + L" is full" + RoomNeededText(bytesMissing) +
           L"; free some space there and start again";
}
