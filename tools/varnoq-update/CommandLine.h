#pragma once
// The options of varnoq-update.
#include <string>

struct UpdateToolOptions {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    std::string configHostPath; // empty: config_plok.ini beside the program
    bool repair = false;        // --repair: every installed file's digest checked
    std::string error;          // for UsageError
};

UpdateToolOptions ParseUpdateToolCommandLine(int argc, char** argv);

// The text of --help.
const char* UpdateToolUsage();
