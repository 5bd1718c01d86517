/*
 * Checks how the launcher tells a request for information from ordinary launch arguments, and what
 * its help and version texts say. LauncherVersionOfLine is tried on hand-written lines and then on
 * the output of LauncherVersionLine, so the writer and the reader of that format cannot drift
 * apart unnoticed.
 */
#include "app/LauncherOptions.h"

#include "BuildSettings.h"
#include "update/selfupdate/LauncherOffer.h"

#include <gtest/gtest.h>

namespace {

struct InfoCase {
    std::vector<std::string> arguments;
    LauncherInfo info;
};

TEST(LauncherOptions, OnlyAnArgumentThatIsExactlyAnOptionAsksForInformation) {
    // An option inside a longer argument, as in "ID=--help,", does not count. Other arguments may
    // come first, and with --version ahead of --help the answer is Version.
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
    EXPECT_EQ(LauncherVersionLine(), "varnoq-downloader 1.0.0.19 (launcher " +
                                         std::to_string(VARNOQ_LAUNCHER_VERSION) + ")\n");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(LauncherUsage().rfind("Usage: varnoq-downloader", 0), 0u);
    EXPECT_NE(LauncherUsage().find("--version"), std::string::npos);
}

} // namespace

namespace {

// The number a fetched launcher's --version line names, read back before it is installed.
TEST(LauncherOptions, TheLauncherVersionIsReadBackFromAVersionLine) {
    struct LineCase {
        const char* text;
        long long version;
    };
    // 0 stands for "no usable number". The closing parenthesis must directly follow the digits, a
    // leading zero is refused, and so are eleven digits, while the line end is optional.
    const LineCase cases[] = {
        {"varnoq-downloader 1.0.0.19 (launcher 7)\n", 7},
        {"varnoq-downloader 1.0.0.19 (launcher 123456789)", 123456789},
        {"varnoq-downloader 1.0.0.19\n", 0}, // a launcher from before the number
        {"varnoq-downloader 1.0.0.19 (launcher )", 0},
        {"varnoq-downloader 1.0.0.19 (launcher 07)", 0},
        {"varnoq-downloader 1.0.0.19 (launcher 7", 0},
        {"varnoq-downloader 1.0.0.19 (launcher 7x)", 0},
        {"varnoq-downloader 1.0.0.19 (launcher 12345678901)", 0},
        {"", 0},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(LauncherVersionOfLine(c.text), c.version) << c.text;
    EXPECT_EQ(LauncherVersionOfLine(LauncherVersionLine()), VARNOQ_LAUNCHER_VERSION);
}

} // namespace
