#include "app/LauncherOptions.h"

#include <gtest/gtest.h>

namespace {

struct InfoCase {
    std::vector<std::string> arguments;
    LauncherInfo info;
};

TEST(LauncherOptions, OnlyAnArgumentThatIsExactlyAnOptionAsksForInformation) {
    const InfoCase cases[] = {
        {{}, LauncherInfo::None},
        {{"ID=7,Key=abc,PID=99,"}, LauncherInfo::None},
        {{"ID=--help,Key=--version,"}, LauncherInfo::None},
        {{"--helpme"}, LauncherInfo::None},
        {{"--help"}, LauncherInfo::Help},
        {{"-h"}, LauncherInfo::Help},
        {{"/?"}, LauncherInfo::Help},
        {{"--version"}, LauncherInfo::Version},
        {{"ID=7,", "--version", "--help"}, LauncherInfo::Version},
    };
    for (const InfoCase& c : cases)
        EXPECT_EQ(LauncherInfoRequest(c.arguments), c.info)
            << (c.arguments.empty() ? "" : c.arguments.back());
}

TEST(LauncherOptions, TheTextsNameTheProgram) {
    EXPECT_EQ(LauncherVersionLine(), "varnoq-downloader 1.0.0.19\n");
    EXPECT_EQ(LauncherUsage().rfind("Usage: varnoq-downloader", 0), 0u);
    EXPECT_NE(LauncherUsage().find("--version"), std::string::npos);
}

} // namespace
