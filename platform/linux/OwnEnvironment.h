#pragma once
// Settings the launcher puts into its own environment for the processes its libraries
// start: WebKit's helper processes inherit the environment and read some of their
// settings only from there. Programs the launcher starts itself (the game, the browser)
// get the environment without them, as it was before the launcher added anything.
#include <string>
#include <vector>

namespace platform::host {

// Sets name=value, unless the environment already has name: a choice the user made
// stays, and is handed on. Only while no other thread runs: changing the environment
// is not safe against threads reading it.
void SetForOwnHelpers(const char* name, const char* value);

// The environment ("name=value") without what SetForOwnHelpers added.
std::vector<std::string> EnvironmentForOtherPrograms();

} // namespace platform::host
