#include "platform/ProgramArguments.h"

#include "platform/Text.h"
#include "platform/Win32Names.h"

#include <shellapi.h>

#include <memory>

namespace platform {

namespace {

struct LocalFreer {
    void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

} // namespace

// The system's own split of its command line (CommandLineToArgvW), the rules every
// Windows program reads its arguments by.
std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> result;
    if (!arguments)
        return result;
    for (int i = 1; i < count; ++i)
        result.push_back(ToUtf8(arguments.get()[i]));
    return result;
}

} // namespace platform
