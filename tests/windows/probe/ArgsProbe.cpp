// Stands for one of the programs: writes the arguments platform::ProgramArguments gives
// it, as UTF-8 "arg=" lines, to args-run.txt in its working folder.
#include "platform/ProgramArguments.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* record = std::fopen("args-run.txt", "wb");
    if (!record)
        return 1;
    for (const std::string& argument : platform::ProgramArguments(argc, argv))
        std::fprintf(record, "arg=%s\n", argument.c_str());
    std::fclose(record);
    return 0;
}
