#pragma once
// One publish: the game folder checked and hashed, then the site updated in the order
// that keeps it consistent for launchers reading it at the same time.
#include "Outcome.h"
#include "PublishOptions.h"

#include <ostream>

namespace publish {

// Writes an account of what changed to report, and notes and warnings to notes.
Outcome Publish(const PublishOptions& options, std::ostream& report, std::ostream& notes);

} // namespace publish
