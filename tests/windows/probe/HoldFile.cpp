// Stands for a program that keeps a game file busy: with "hold PATH" it opens PATH for
// reading without sharing it (no one else may read, write, rename or delete it), with
// "hold-read PATH" sharing it for reading only (others may read it, nothing more); it
// prints "held" and keeps it until its standard input ends. Without arguments it only waits
// there, as a running game whose program file is in use.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    HANDLE held = INVALID_HANDLE_VALUE;
    const bool hold = argc >= 3 && std::wcscmp(argv[1], L"hold") == 0;
    const bool holdRead = argc >= 3 && std::wcscmp(argv[1], L"hold-read") == 0;
    if (hold || holdRead) {
        held = ::CreateFileW(argv[2], GENERIC_READ, holdRead ? FILE_SHARE_READ : 0, nullptr,
                             OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            std::printf("cannot hold: error %lu\n", ::GetLastError());
            return 2;
        }
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
    }
    if (held != INVALID_HANDLE_VALUE)
        ::CloseHandle(held);
    return 0;
}
