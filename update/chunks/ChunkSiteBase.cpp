/*
 * Cuts a closing "varnoq-releases/N/" off an address, so "s/varnoq-releases/12/" gives "s/";
 * without a number of one to ten digits and no leading zero, it returns the address unchanged.
 */
#include "update/chunks/ChunkSiteBase.h"

std::wstring ChunkSiteBase(const std::wstring& cdn) {
    const std::wstring marker = L"varnoq-releases/";
    const size_t at = cdn.rfind(marker);
    if (at == std::wstring::npos || cdn.empty() || cdn.back() != L'/')
        return cdn;
    const size_t first = at + marker.size();
    const size_t digits = cdn.size() - 1 - first;
    if (digits == 0 || digits > 10 || cdn[first] == L'0')
        return cdn;
    for (size_t i = first; i + 1 < cdn.size(); ++i)
        if (cdn[i] < L'0' || cdn[i] > L'9')
            return cdn;
    return cdn.substr(0, at);
}
