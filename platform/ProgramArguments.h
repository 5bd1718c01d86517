#pragma once
// The arguments a program was started with, after its own name, as UTF-8 text. On
// Windows they are read from the system's wide command line (the narrow argv of the
// C runtime passes through the ANSI code page and loses every letter outside it); on
// Linux they are argv as given.
#include <string>
#include <vector>

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv);

} // namespace platform
