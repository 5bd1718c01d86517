#include "update/manifest/FreshQuery.h"

#include <cstdint>
#include <ctime>

std::wstring FreshQuery() {
    const auto seconds = static_cast<uint64_t>(std::time(nullptr));
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(seconds));
    return L"?v=" + std::to_wstring(low);
}
