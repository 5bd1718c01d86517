// Stands for the game in the Windows launcher tests: writes the arguments it received
// (as the C runtime splits them) and its working folder, UTF-8, to game-run.txt there.
#include "Utf8.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    FILE* record = _wfopen(L"game-run.txt", L"wb");
    if (!record)
        return 1;
    std::fprintf(record, "argc=%d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf(record, "arg=%s\n", Utf8(argv[i]).c_str());
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    std::fprintf(record, "cwd=%s\n", Utf8(folder).c_str());
    std::fclose(record);
    return 0;
}
