/*
 * Copies the arguments after the program name into owned strings; without any, the result is
 * empty.
 */
#include "platform/ProgramArguments.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (argc < 1 || !argv)
        return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

} // namespace platform
