// Stands for a DLL someone planted beside a program under a system library's name: when
// loaded it leaves planted-library-loaded.txt in the current folder and refuses to load.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    HANDLE mark = ::CreateFileW(L"planted-library-loaded.txt", GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE)
        ::CloseHandle(mark);
    return FALSE;
}
