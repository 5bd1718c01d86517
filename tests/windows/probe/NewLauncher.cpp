// Stands for a newer launcher in the self-update test: answers --version as a launcher
// of the version it was built with, and otherwise writes the arguments it received and
// its working folder (UTF-8) to restarted.txt beside itself. "--hold FILE" holds FILE
// open without sharing (as a virus scanner may) until it is ended, and says so on
// standard output once it does.
#include "Utf8.h"

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"--version") {
        std::printf("varnoq-downloader 1.0.0.19 (launcher %d)\n", NEW_LAUNCHER_VERSION);
        return 0;
    }
    if (argc == 3 && std::wstring(argv[1]) == L"--hold") {
        const HANDLE held = ::CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            return 1;
        std::printf("held\n");
        std::fflush(stdout);
        ::Sleep(INFINITE);
        return 0;
    }
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring record = self;
    record = record.substr(0, record.rfind(L'\\') + 1) + L"restarted.txt";
    FILE* out = _wfopen(record.c_str(), L"wb");
    if (!out)
        return 1;
    std::fprintf(out, "argc=%d\n", argc - 1);
    for (int i = 1; i < argc; ++i)
        std::fprintf(out, "arg=%s\n", Utf8(argv[i]).c_str());
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    std::fprintf(out, "cwd=%s\n", Utf8(folder).c_str());
    std::fclose(out);
    return 0;
}
