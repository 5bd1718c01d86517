#include "ui/PageCommands.h"

#include "BuildSettings.h"

const std::wstring& OperatorWebOrigin() {
    static const std::wstring origin = VARNOQ_OPERATOR_WEB_ORIGIN;
    return origin;
}

PageCommand MatchPageCommand(const std::wstring& url, const std::wstring& origin) {
    const auto startsWith = [&](const wchar_t* path) {
        const std::wstring address = origin + path;
        return url.compare(0, address.size(), address) == 0;
    };
    if (startsWith(L"/zudar.php"))
        return PageCommand::StartGame;
    if (startsWith(L"/exit"))
        return PageCommand::Exit;
    if (startsWith(L"/small"))
        return PageCommand::Minimize;
    return PageCommand::None;
}
