/*
 * Reads and edits the game-start address by plain text search, without decoding it.
 */
#include "ui/GameUrl.h"

std::wstring GameCommandLine(const std::wstring& url) {
    static const std::wstring marker = L"&gamedata=";
    const size_t at = url.find(marker);
    return at == std::wstring::npos ? std::wstring() : url.substr(at + marker.size());
}

std::wstring ReplaceProcPara(const std::wstring& url, const std::wstring& newValue) {
    static const std::wstring marker = L"PROCPARA=";
    const size_t at = url.find(marker);
    if (newValue.empty() || at == std::wstring::npos)
        return url;
    const size_t start = at + marker.size();
    const size_t comma = url.find(L',', start);
    if (comma == std::wstring::npos)
        return url;
    const std::wstring oldValue = url.substr(start, comma - start);
    // An empty value would match without advancing from, and the loop below would never end.
    if (oldValue.empty())
        return url;
    std::wstring result;
    size_t from = 0;
    // Scans url, not result, so a newValue that contains oldValue is not replaced again. With 9
    // for 7, "a=7&PROCPARA=7,x" becomes "a=9&PROCPARA=9,x".
    for (size_t hit = url.find(oldValue); hit != std::wstring::npos;
         hit = url.find(oldValue, from)) {
        result.append(url, from, hit - from);
        result += newValue;
        from = hit + oldValue.size();
    }
    result.append(url, from, std::wstring::npos);
    return result;
}
