/*
 * Tests how the launcher's key=value configuration file is read, the integer scan behind its
 * rectangles and offsets, and the start-up load that can end the whole process. The parsing cases
 * go through ReadConfig, which writes the given text to a temporary file and hands back the filled
 * LauncherConfig. The load cases need a process of their own, because a load without a
 * ResourceHost exits. LoadBesideCopy therefore runs a copy of this test program as a child,
 * limited to the disabled LoadChild test. The parent then judges the child by its exit code,
 * message box lines and printed output.
 */
#include "app/LoadLauncherConfig.h"

#include "app/ScanIntegers.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"
#include "tests/sys/ChildProcess.h"
#include "update/UpdateWorkflow.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteHostFile;

// Found by argument-dependent lookup, so beside Rect rather than in the unnamed namespace.
static bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// GoogleTest picks this up when a comparison fails; without it a Rect would be shown as raw bytes.
static void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Starts from a default LauncherConfig on each call, so a field whose key does not appear in
// content comes back with its default.
LauncherConfig ReadConfig(const std::string& content) {
    TempDir dir;
    WriteHostFile(dir / "config_plok.ini", content);
    LauncherConfig config;
    ReadLauncherConfig(platform::FromHostPath(dir / "config_plok.ini"), config);
    return config;
}

// The lines end in CRLF, so the exact comparisons also show that the carriage return is not kept
// in the value. The unknown key on the last line must not disturb the others.
TEST(ReadLauncherConfig, FillsEveryFieldFromItsKey) {
    const LauncherConfig c = ReadConfig("Version=1.0.3\r\n"
                                        "APPID=101\r\n"
                                        "ExeName=stepora.exe\r\n"
                                        "LoginPage=http://web/login\r\n"
                                        "ServerListPage=http://web/list?x=1&y=2\r\n"
                                        "Path=tovr\r\n"
                                        "ResourceHost=http://res/\r\n"
                                        "VersionFileName=version.txt\r\n"
                                        "WebRect=10, 20, 300, 200\r\n"
                                        "WithCloseOffset=5, -6\r\n"
                                        "CloseRect=1,2,3,4\r\n"
                                        "MinimizeRect=-5, -5, 10, 10\r\n"
                                        "ShowClose=true\r\n"
                                        "ShowMinimize=true\r\n"
                                        "AllClient=true\r\n"
                                        "ReleaseKey=AAAA\r\n"
                                        "MinimumRelease=40\r\n"
                                        "OperatorWebOrigin=http://web:8080\r\n"
                                        "Unknown=ignored\r\n");
    EXPECT_EQ(c.Version, L"1.0.3");
    EXPECT_EQ(c.APPID, L"101");
    EXPECT_EQ(c.ExeName, L"stepora.exe");
    EXPECT_EQ(c.LoginPage, L"http://web/login");
    EXPECT_EQ(c.ServerListPage, L"http://web/list?x=1&y=2");
    EXPECT_EQ(c.Path, L"tovr");
    EXPECT_EQ(c.ResourceHost, L"http://res/");
    EXPECT_EQ(c.VersionFileName, L"version.txt");
    // The file gives left, top, width and height, while Rect holds corners: right is 10 + 300 =
    // 310 and bottom is 20 + 200 = 220.
    EXPECT_EQ(c.WebRect, (Rect{10, 20, 310, 220}));
    EXPECT_EQ(c.WithCloseOffset.x, 5);
    EXPECT_EQ(c.WithCloseOffset.y, -6);
    EXPECT_EQ(c.CloseRect, (Rect{1, 2, 4, 6}));
    EXPECT_EQ(c.MinimizeRect, (Rect{-5, -5, 5, 5}));
    EXPECT_TRUE(c.ShowClose);
    EXPECT_TRUE(c.ShowMinimize);
    EXPECT_TRUE(c.AllClient);
    EXPECT_EQ(c.ReleaseKey, L"AAAA");
    EXPECT_EQ(c.MinimumRelease, L"40");
    EXPECT_EQ(c.OperatorWebOrigin, L"http://web:8080");
}

// A file that cannot be read is not reported here: the fields just keep their defaults.
// LoadLauncherConfig builds on this, as a missing file looks the same to it as an empty
// ResourceHost.
TEST(ReadLauncherConfig, MissingFileLeavesEverythingEmpty) {
    LauncherConfig config;
    ReadLauncherConfig(L"Q:\\nowhere\\config_plok.ini", config);
    EXPECT_TRUE(config.ResourceHost.empty());
    EXPECT_EQ(config.WebRect, Rect{});
    EXPECT_FALSE(config.ShowClose);
}

struct RectCase {
    const char* value;
    Rect expected;
};

// Numbers the scan does not reach count as 0, and the corner is still added up: "10, 20" has no
// size, so right is 10 + 0 and bottom is 20 + 0. Blanks before a number are skipped, but the comma
// must follow the digits directly. "0x10" yields 0 and stops at the x. A number too large for an
// int becomes INT_MAX, and INT_MAX + 1 wraps to INT_MIN.
TEST(ReadLauncherConfig, RectangleIsPositionAndSizeScannedLikeScanf) {
    const RectCase cases[] = {
        {"10, 20, 300, 200", {10, 20, 310, 220}},
        {"10,20,300,200", {10, 20, 310, 220}},
        {"10,\t20,   300,\t 200", {10, 20, 310, 220}},
        {"  10, 20, 300, 200 trailing", {10, 20, 310, 220}},
        {"10, 20", {10, 20, 10, 20}},
        {"10 , 20, 300, 200", {10, 0, 10, 0}}, // a blank before the comma ends the scan
        {"10, 20 ,300, 200", {10, 20, 10, 20}},
        {"+10, -20, 300, 200", {10, -20, 310, 180}},
        {"x, 20, 300, 200", {0, 0, 0, 0}},
        {"10; 20; 300; 200", {10, 0, 10, 0}},
        {"10, , 300, 200", {10, 0, 10, 0}},
        {"10, -, 300, 200", {10, 0, 10, 0}},
        {"0x10, 20, 300, 200", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"99999999999, 1, 0, 0", {INT_MAX, 1, INT_MAX, 1}},
        {"2147483647, 0, 1, 0", {INT_MAX, 0, INT_MIN, 0}}, // the corner wraps as on Windows
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReadConfig(std::string("WebRect=") + c.value + "\n").WebRect, c.expected);
    }
}

// A third number is ignored. As with rectangles, a blank before the comma ends the scan, so y
// stays 0.
TEST(ReadLauncherConfig, OffsetTakesTwoNumbers) {
    const LauncherConfig a = ReadConfig("WithCloseOffset=7,8, 9\n");
    EXPECT_EQ(a.WithCloseOffset.x, 7);
    EXPECT_EQ(a.WithCloseOffset.y, 8);
    const LauncherConfig b = ReadConfig("WithCloseOffset=7 ,8\n");
    EXPECT_EQ(b.WithCloseOffset.x, 7);
    EXPECT_EQ(b.WithCloseOffset.y, 0);
}

// The whole value is compared, with no trimming and no case folding, so one blank on either side
// already makes it false.
TEST(ReadLauncherConfig, OnlyLowerCaseTrueIsTrue) {
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"true", true},   {"True", false},  {"TRUE", false}, {"1", false},
                 {"true ", false}, {" true", false}, {"", false},     {"truex", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ReadConfig(std::string("ShowClose=") + c.value + "\n").ShowClose, c.expected);
    }
}

// The suffixes count in steps of 1024: 512K is 524288 and 2M is 2097152. Text that does not parse
// gives 0, the same as no limit. Unlike the rectangle scan, a blank before the number is not
// skipped.
TEST(ReadLauncherConfig, MaxDownloadRateIsOffUnlessItReadsAsARate) {
    const struct {
        const char* lines;
        uint64_t rate;
    } cases[] = {{"", 0},
                 {"MaxDownloadRate=300000\n", 300000},
                 {"MaxDownloadRate=512K\n", 512 * 1024},
                 {"MaxDownloadRate=2M\n", 2 * 1024 * 1024},
                 {"MaxDownloadRate=0\n", 0},
                 {"MaxDownloadRate=fast\n", 0},
                 {"MaxDownloadRate= 2M\n", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(ReadConfig(c.lines).MaxDownloadRate, c.rate);
    }
}

// A value out of range is replaced by the default, not moved to the nearest bound: 17 gives 8, not
// 16. A leading blank also makes the number unreadable.
TEST(ReadLauncherConfig, PackagePiecesAreOneToSixteenElseEight) {
    const struct {
        const char* lines;
        int pieces;
    } cases[] = {{"", 8},
                 {"PackagePieces=1\n", 1},
                 {"PackagePieces=16\n", 16},
                 {"PackagePieces=4\n", 4},
                 {"PackagePieces=0\n", 8},
                 {"PackagePieces=17\n", 8},
                 {"PackagePieces=-2\n", 8},
                 {"PackagePieces= 4\n", 8},
                 {"PackagePieces=many\n", 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(ReadConfig(c.lines).PackagePieces, c.pieces);
    }
}

TEST(ReadLauncherConfig, FileFormRules) {
    // The line is split at its first '=', so later ones stay in the value.
    EXPECT_EQ(ReadConfig("VersionFileName=v.txt?a=b=c\n").VersionFileName, L"v.txt?a=b=c");
    // Blanks around '=' belong to the key and the value, so this key is "ResourceHost " and
    // matches nothing. Case counts in keys too, as the next check shows.
    EXPECT_EQ(ReadConfig("ResourceHost = http://res/\n").ResourceHost, L"");
    EXPECT_EQ(ReadConfig("resourcehost=http://res/\n").ResourceHost, L"");
    // A UTF-8 byte order mark is not skipped: it spoils the first key, and only that one, since
    // Path on the second line is still read.
    EXPECT_EQ(ReadConfig("\xEF\xBB\xBFResourceHost=http://res/\nPath=tovr\n").ResourceHost, L"");
    EXPECT_EQ(ReadConfig("\xEF\xBB\xBFResourceHost=http://res/\nPath=tovr\n").Path, L"tovr");
    // When a key is repeated, the last line wins.
    EXPECT_EQ(ReadConfig("APPID=101\nAPPID=102\n").APPID, L"102");
    // Only the line end is removed; the blank before it stays part of the value.
    EXPECT_EQ(ReadConfig("Path=a b \r\n").Path, L"a b ");
}

// The return value is how many integers were stored; slots after that keep what the caller put
// there, which is why the array starts out as -1.
TEST(ScanCommaSeparatedIntegers, StopsAtTheFirstMismatch) {
    int values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(ScanCommaSeparatedIntegers(L"1,2", values, 4), 2u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], -1); // untouched beyond the scan
    // The explicit length 5 keeps the embedded NUL in the string. The scan must stop at it and not
    // go on to the 6, so only the 5 is stored.
    EXPECT_EQ(ScanCommaSeparatedIntegers(std::wstring(L"5,\0 6", 5), values, 4), 1u);
    // The first number is exactly INT_MIN; the second lies below the range and is held at INT_MIN.
    EXPECT_EQ(ScanCommaSeparatedIntegers(L"-2147483648, -99999999999", values, 2), 2u);
    EXPECT_EQ(values[0], INT_MIN);
    EXPECT_EQ(values[1], INT_MIN);
}

// LoadLauncherConfig reads the file beside the executable: a copy of this test program
// is run from a folder that holds the configuration under test.
testsupport::ChildResult LoadBesideCopy(const std::string* config) {
    TempDir dir;
    const std::string copy = dir / (std::string("launcher_copy") + testsupport::kProgramSuffix);
    fs::copy_file(testsupport::SelfExecutable(), copy);
    // A null config leaves the folder without a configuration file.
    if (config)
        WriteHostFile(dir / "config_plok.ini", *config);
    return testsupport::RunScenario(copy, "LoadChild.DISABLED_LoadAndReport");
}

TEST(LoadLauncherConfig, WithoutResourceHostShowsTheMessageAndEndsWithCodeZero) {
    // Three ways to end up without a host: the key is there but empty, the key does not match
    // because of its blank, or there is no file at all.
    const std::string noHost = "Path=tovr\nResourceHost=\n";
    const std::string blanks = "ResourceHost = http://res/\n";
    for (const std::string* config : {&noHost, &blanks, static_cast<const std::string*>(nullptr)}) {
        SCOPED_TRACE(config ? *config : "no file");
        const testsupport::ChildResult child = LoadBesideCopy(config);
        EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
        // Comparing the whole list requires exactly one message box, with this text.
        EXPECT_EQ(testsupport::MessageBoxLines(child.err),
                  std::vector<std::string>{platform::ToUtf8(kNotInHallMessage)});
        // The child prints "loaded" only after LoadLauncherConfig returns, so its absence shows
        // that the load ended the process itself.
        EXPECT_EQ(child.out.find("loaded"), std::string::npos) << child.out;
    }
}

TEST(LoadLauncherConfig, ReadsTheFileBesideTheExecutable) {
    const std::string config = "ResourceHost=http://127.0.0.1:1/res/\r\nPath=tovr\r\n";
    const testsupport::ChildResult child = LoadBesideCopy(&config);
    EXPECT_EQ(child.exitCode, 7) << child.out << child.err;
    EXPECT_TRUE(testsupport::MessageBoxLines(child.err).empty()) << child.err;
    EXPECT_NE(child.out.find("loaded http://127.0.0.1:1/res/ tovr\n"), std::string::npos)
        << child.out;
}

// Runs only as the child of LoadBesideCopy. The DISABLED_ prefix keeps it out of ordinary runs,
// and the check below covers runs that include disabled tests, where _Exit would cut off every
// remaining test.
TEST(LoadChild, DISABLED_LoadAndReport) {
    if (!testsupport::InChildScenario())
        GTEST_SKIP();
    LauncherConfig config;
    LoadLauncherConfig(config);
    std::printf("loaded %s %s\n", platform::ToUtf8(config.ResourceHost).c_str(),
                platform::ToUtf8(config.Path).c_str());
    // _Exit does not flush stdio buffers, so without this the line could be lost before the parent
    // reads it.
    std::fflush(stdout);
    // A distinct code: an exit with 0 can only come from the load itself.
    std::_Exit(7);
}

} // namespace
