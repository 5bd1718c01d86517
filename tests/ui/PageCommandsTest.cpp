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
    EXPECT_NE(origin.back(), L'/');
    EXPECT_EQ(origin.rfind(L"http://", 0), 0u);
    EXPECT_EQ(MatchPageCommand(origin + L"/exit", origin), PageCommand::Exit);
}

} // namespace
