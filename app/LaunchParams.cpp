#include "app/LaunchParams.h"

namespace {

// The text after the first occurrence of name up to the next comma; empty when the
// name or the comma is missing. The search may match inside a longer name.
std::wstring ItemValue(const std::wstring& tail, const std::wstring& name) {
    const size_t at = tail.find(name);
    if (at == std::wstring::npos)
        return L"";
    const size_t start = at + name.size();
    const size_t comma = tail.find(L',', start);
    if (comma == std::wstring::npos)
        return L"";
    return tail.substr(start, comma - start);
}

} // namespace

void ParseCommandLine(LaunchParams& params, const std::wstring& tail) {
    params.commandLine = tail;
    params.id = ItemValue(tail, L"ID=");
    params.key = ItemValue(tail, L"Key=");
    params.pid = ItemValue(tail, L"PID=");
}
