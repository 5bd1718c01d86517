#include "ui/PageCommands.h"

#include "BuildSettings.h"

const std::wstring& OperatorWebOrigin() {
    static const std::wstring origin = VARNOQ_OPERATOR_WEB_ORIGIN;
    return origin;
}

const wchar_t* PageCommandPath(PageCommand command) {
    switch (command) {
    case PageCommand::StartGame:
        return L"/zudar.php";
    case PageCommand::Exit:
        return L"/exit";
    case PageCommand::Minimize:
        return L"/small";
    case PageCommand::Retry:
        return L"/retry";
    case PageCommand::Repair:
        return L"/repair";
    case PageCommand::None:
        break;
    }
    return L"";
}

PageCommand MatchPageCommand(const std::wstring& url, const std::wstring& origin) {
    for (PageCommand command : {PageCommand::StartGame, PageCommand::Exit, PageCommand::Minimize,
                                PageCommand::Retry, PageCommand::Repair}) {
        const std::wstring address = origin + PageCommandPath(command);
        if (url.compare(0, address.size(), address) != 0)
            continue;
        if (url.size() == address.size() || url[address.size()] == L'?' ||
            url[address.size()] == L'#')
            return command;
    }
    return PageCommand::None;
}
