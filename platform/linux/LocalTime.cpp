#include "platform/LocalTime.h"

namespace platform {

// localtime_r: no shared buffer, and the zone is read once rather than at every call
// (std::localtime looks at the zone file again each time).
bool ToLocalTime(std::time_t moment, std::tm& local) {
    return ::localtime_r(&moment, &local) != nullptr;
}

} // namespace platform
