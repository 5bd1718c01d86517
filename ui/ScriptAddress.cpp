/*
 * Walks url once without copying it, counting how many scheme characters have matched in order.
 */
#include "ui/ScriptAddress.h"

bool IsScriptAddress(const std::wstring& url) {
    static const std::wstring scheme = L"javascript:";
    size_t at = 0;
    while (at < url.size() && url[at] <= L' ')
        ++at;
    size_t matched = 0;
    for (; at < url.size() && matched < scheme.size(); ++at) {
        wchar_t c = url[at];
        if (c == L'\t' || c == L'\n' || c == L'\r')
            continue;
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != scheme[matched])
            return false;
        ++matched;
    }
    // The url may end early: "java" leaves matched at 4 of 11, so it is no script address.
    return matched == scheme.size();
}
