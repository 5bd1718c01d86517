// A tiny Windows console program standing for the game in the end-to-end tests: it
// writes the arguments it received and its folder to game-run.txt.
#include <cstdio>
#include <direct.h>

int main(int argc, char** argv) {
    FILE* record = std::fopen("game-run.txt", "w");
    if (!record)
        return 1;
    std::fprintf(record, "argc=%d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf(record, "arg=%s\n", argv[i]);
    char folder[1024] = {};
    std::fprintf(record, "cwd=%s\n", _getcwd(folder, sizeof folder) ? folder : "");
    std::fclose(record);
    return 0;
}
