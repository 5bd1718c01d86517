#include "ui/PageCommands.h"

#include "BuildSettings.h"
#include "sys/AsciiLower.h"
#include "sys/Log.h"
#include "ui/WebOrigin.h"

#include <array>

const std::wstring& OperatorWebOrigin() {
    // Static, so the reference returned stays valid after the call.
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
    case PageCommand::Pause:
        return L"/pause";
    case PageCommand::Resume:
        return L"/resume";
    case PageCommand::Limit:
        return L"/limit";
    case PageCommand::Repair:
        return L"/repair";
    case PageCommand::None:
        break;
    }
    return L"";
}

namespace {

constexpr std::array kCommands{PageCommand::StartGame, PageCommand::Exit,  PageCommand::Minimize,
                               PageCommand::Retry,     PageCommand::Pause, PageCommand::Resume,
                               PageCommand::Limit,     PageCommand::Repair};

// Whether rest is the command's path, then nothing or a query or fragment.
bool IsCommandPath(const std::wstring& rest, PageCommand command) {
    const std::wstring path = PageCommandPath(command);
    return rest.compare(0, path.size(), path) == 0 &&
           (rest.size() == path.size() || rest[path.size()] == L'?' || rest[path.size()] == L'#');
}

bool IsDigits(const std::wstring& text) {
    if (text.empty())
        return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

} // namespace

PageCommand MatchPageCommand(const std::wstring& url, const std::wstring& origin) {
    if (url.compare(0, origin.size(), origin) != 0)
        return PageCommand::None;
    const std::wstring rest = url.substr(origin.size());
    for (PageCommand command : kCommands)
        if (IsCommandPath(rest, command))
            return command;
    return PageCommand::None;
}

PageCommand MatchCommandElsewhere(const std::wstring& url, const std::wstring& origin,
                                  std::wstring& otherOrigin) {
    otherOrigin.clear();
    const size_t schemeEnd = url.find(L"://");
    if (schemeEnd == std::wstring::npos)
        return PageCommand::None;
    const size_t pathStart = url.find_first_of(L"/?#", schemeEnd + 3);
    if (pathStart == std::wstring::npos)
        return PageCommand::None;
    const std::wstring urlOrigin = url.substr(0, pathStart);
    if (urlOrigin == origin)
        return PageCommand::None;
    const std::wstring rest = url.substr(pathStart);
    for (PageCommand command : kCommands) {
        if (IsCommandPath(rest, command)) {
            otherOrigin = urlOrigin;
            return command;
        }
    }
    return PageCommand::None;
}

std::wstring ParseOperatorWebOrigin(const std::wstring& text, std::wstring& problem) {
    problem.clear();
    const size_t schemeEnd = text.find(L"://");
    const std::wstring scheme =
        schemeEnd == std::wstring::npos ? std::wstring() : ToLowerAscii(text.substr(0, schemeEnd));
    if (scheme != L"http" && scheme != L"https") {
        problem = L"it does not begin with http:// or https://";
        return std::wstring();
    }
    std::wstring authority = text.substr(schemeEnd + 3);
    if (!authority.empty() && authority.back() == L'/')
        authority.pop_back();
    for (wchar_t c : authority) {
        if (c > L'~') {
            problem = L"a host name beyond ASCII is written in its xn-- form";
            return std::wstring();
        }
        if (c == L'/' || c == L'?' || c == L'#' || c == L'\\' || c == L'@' || c <= L' ') {
            problem = L"an origin is a scheme and a host with an optional port, nothing after it";
            return std::wstring();
        }
    }
    auto [host, port] = SplitAuthority(authority);
    if (host.size() != authority.size()) { // a port was given
        if (!IsDigits(port) || port.size() > 5 || std::stol(port) < 1 || std::stol(port) > 65535) {
            problem = L"its port is not a number from 1 to 65535";
            return std::wstring();
        }
        port = std::to_wstring(std::stol(port));
    }
    if (host.empty()) {
        problem = L"it names no host";
        return std::wstring();
    }
    return OriginText(scheme, ToLowerAscii(host), port);
}

std::wstring ChooseOperatorWebOrigin(const std::wstring& configured) {
    if (configured.empty())
        return OperatorWebOrigin();
    std::wstring problem;
    std::wstring origin = ParseOperatorWebOrigin(configured, problem);
    if (!origin.empty())
        return origin;
    LogText(L"OperatorWebOrigin=" + configured + L" is not an origin (" + problem +
            L"); page commands are obeyed from the built-in " + OperatorWebOrigin());
    return OperatorWebOrigin();
}
