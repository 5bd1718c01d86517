#pragma once
// The calendar time of a moment in the user's time zone, without a buffer shared
// between threads.
#include <ctime>

namespace platform {

bool ToLocalTime(std::time_t moment, std::tm& local);

} // namespace platform
