#include "ui/PageCommands.h"

#include <gtest/gtest.h>

namespace {

struct CommandCase {
    const wchar_t* url;
    PageCommand command;
};

TEST(PageCommands, Table) {
    const std::wstring origin = L"http://games.example.com";
    const CommandCase cases[] = {
        {L"http://games.example.com/zudar.php", PageCommand::StartGame},
        {L"http://games.example.com/zudar.php?user=a&gamedata=x&y=1", PageCommand::StartGame},
        {L"http://games.example.com/zudar.php#top", PageCommand::StartGame},
        {L"http://games.example.com/zudar.phpx", PageCommand::None},
        {L"http://games.example.com/zudar.php/x?gamedata=1", PageCommand::None},
        {L"http://games.example.com/exit", PageCommand::Exit},
        {L"http://games.example.com/exit?now=1", PageCommand::Exit},
        {L"http://games.example.com/exitX", PageCommand::None},
        {L"http://games.example.com/exit/", PageCommand::None},
        {L"http://games.example.com/exit.html", PageCommand::None},
        {L"http://games.example.com/small", PageCommand::Minimize},
        {L"http://games.example.com/small?x=1", PageCommand::Minimize},
        {L"http://games.example.com/smallest", PageCommand::None},
        {L"http://games.example.com/retry", PageCommand::Retry},
        {L"http://games.example.com/retry?t=1", PageCommand::Retry},
        {L"http://games.example.com/retryX", PageCommand::None},
        {L"http://games.example.com/pause", PageCommand::Pause},
        {L"http://games.example.com/pauseX", PageCommand::None},
        {L"http://games.example.com/resume?t=2", PageCommand::Resume},
        {L"http://games.example.com/limit?rate=512K", PageCommand::Limit},
        {L"http://games.example.com/limits?rate=1", PageCommand::None},
        {L"http://games.example.com/repair", PageCommand::Repair},
        {L"http://games.example.com/repair#now", PageCommand::Repair},
        {L"http://games.example.com/repairs", PageCommand::None},
        {L"http://games.example.com/", PageCommand::None},
        {L"http://games.example.com", PageCommand::None},
        {L"http://GAMES.example.com/exit", PageCommand::None},
        {L"HTTP://games.example.com/exit", PageCommand::None},
        {L"https://games.example.com/exit", PageCommand::None},
        {L"http://games.example.com/Exit", PageCommand::None},
        {L"http://other.example.com/?next=http://games.example.com/zudar.php&gamedata=1",
         PageCommand::None},
        {L"http://games.example.com.evil.example/exit", PageCommand::None},
        {L"http://games.example.com:80/exit", PageCommand::None},
        {L"http://games.example.com@evil.example/exit", PageCommand::None},
        {L"", PageCommand::None},
    };
    for (const CommandCase& c : cases)
        EXPECT_EQ(MatchPageCommand(c.url, origin), c.command)
            << std::string(c.url, c.url + std::wcslen(c.url));
}

TEST(PageCommands, OriginIsTheBuildSetting) {
    const std::wstring& origin = OperatorWebOrigin();
    ASSERT_FALSE(origin.empty());
    // Paths are appended with their own slash, so a trailing one here would give "//exit" and
    // match no command.
    EXPECT_NE(origin.back(), L'/');
    EXPECT_EQ(origin.rfind(L"http://", 0), 0u);
    EXPECT_EQ(MatchPageCommand(origin + L"/exit", origin), PageCommand::Exit);
}

TEST(PageCommands, ConfiguredOriginIsReadAsTheBrowserWritesOrigins) {
    struct OriginCase {
        const wchar_t* text;
        const wchar_t* origin; // empty: refused
    };
    const OriginCase cases[] = {
        {L"http://games.example.com", L"http://games.example.com"},
        {L"http://games.example.com/", L"http://games.example.com"},
        {L"HTTP://Games.Example.COM:80/", L"http://games.example.com"},
        {L"https://games.example.com:443", L"https://games.example.com"},
        {L"https://games.example.com:80", L"https://games.example.com:80"},
        {L"http://127.0.0.1:8485", L"http://127.0.0.1:8485"},
        {L"http://127.0.0.1:08485", L"http://127.0.0.1:8485"},
        {L"http://[::1]:9000", L"http://[::1]:9000"},
        {L"http://games.example.com/page.html", L""},
        {L"http://games.example.com//", L""},
        {L"http://games.example.com?x", L""},
        {L"http://user@games.example.com", L""},
        {L"http://games.example.com:0", L""},
        {L"http://games.example.com:65536", L""},
        {L"http://games.example.com:x", L""},
        {L"http://", L""},
        {L"ftp://games.example.com", L""},
        {L"games.example.com", L""},
        {L" http://games.example.com", L""},
        {L"http://games.example.com ", L""},
        {L"http://sp\u00e4t.example", L""},
    };
    for (const OriginCase& c : cases) {
        std::wstring problem;
        const std::wstring origin = ParseOperatorWebOrigin(c.text, problem);
        EXPECT_EQ(origin, c.origin) << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_EQ(origin.empty(), !problem.empty());
    }
    EXPECT_EQ(ChooseOperatorWebOrigin(L""), OperatorWebOrigin());
    EXPECT_EQ(ChooseOperatorWebOrigin(L"http://games.example.com/x"), OperatorWebOrigin());
    EXPECT_EQ(ChooseOperatorWebOrigin(L"HTTP://Games.example.com/"), L"http://games.example.com");
}

TEST(PageCommands, CommandPathsOnAnotherOriginAreNamedWithThatOrigin) {
    const std::wstring origin = L"http://games.example.com";
    struct ElsewhereCase {
        const wchar_t* url;
        PageCommand command;
        const wchar_t* otherOrigin;
    };
    const ElsewhereCase cases[] = {
        {L"http://127.0.0.1:8470/zudar.php?user=1&gamedata=x", PageCommand::StartGame,
         L"http://127.0.0.1:8470"},
        {L"https://games.example.com/exit", PageCommand::Exit, L"https://games.example.com"},
        {L"http://other.example/small#x", PageCommand::Minimize, L"http://other.example"},
        {L"http://other.example/retry", PageCommand::Retry, L"http://other.example"},
        {L"http://games.example.com/exit", PageCommand::None, L""},
        {L"http://other.example/exitX", PageCommand::None, L""},
        {L"http://other.example/page.html?next=/exit", PageCommand::None, L""},
        {L"http://other.example", PageCommand::None, L""},
        {L"about:blank", PageCommand::None, L""},
    };
    for (const ElsewhereCase& c : cases) {
        std::wstring other;
        EXPECT_EQ(MatchCommandElsewhere(c.url, origin, other), c.command)
            << std::string(c.url, c.url + std::wcslen(c.url));
        EXPECT_EQ(other, c.otherOrigin);
    }
}

} // namespace
