#include "ui/LimitCommand.h"

#include "sys/ByteRate.h"

bool RateOfLimitCommand(const std::wstring& url, uint64_t& rate) {
    const size_t query = url.find(L'?');
    if (query == std::wstring::npos)
        return false;
    const size_t end = url.find(L'#', query);
    const std::wstring parameters =
        url.substr(query + 1, end == std::wstring::npos ? std::wstring::npos : end - query - 1);
    size_t at = 0;
    while (at <= parameters.size()) {
        size_t next = parameters.find(L'&', at);
        if (next == std::wstring::npos)
            next = parameters.size();
        const std::wstring parameter = parameters.substr(at, next - at);
        if (parameter.rfind(L"rate=", 0) == 0)
            return ParseByteRate(parameter.substr(5), rate);
        at = next + 1;
    }
    return false;
}
