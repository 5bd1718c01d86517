/*
 * Converts a moment to local calendar time, returning false on failure.
 */
#include "platform/LocalTime.h"

namespace platform {

bool ToLocalTime(std::time_t moment, std::tm& local) {
    return ::localtime_s(&local, &moment) == 0;
}

} // namespace platform
