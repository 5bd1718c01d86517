#pragma once
// Ctrl-C, SIGTERM or SIGHUP during a publish: the work stops at the next block, the
// temporary files are removed, and the list and manifest stay as they were. A second
// signal ends the program at once.
#include <atomic>

namespace publish {

void InstallStopHandlers();

// Set by the handlers; also set by a publishing step that failed, to stop the others.
std::atomic<bool>& StopFlag();

} // namespace publish
