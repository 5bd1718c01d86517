// A program without the shipped programs' start: loads bcrypt.dll by name with the
// system's default search, which looks in the program's folder first.
#include <windows.h>

int main() {
    return ::LoadLibraryW(L"bcrypt.dll") ? 0 : 1;
}
