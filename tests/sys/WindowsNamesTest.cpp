// The names Windows cannot hold, told the same way from UTF-8 and from wide text.
#include "sys/WindowsNames.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* path; // UTF-8
    const char* why;  // expected in the reason; nullptr when Windows can hold it
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.path;
}

class WindowsNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(WindowsNameTest, NarrowAndWideAgree) {
    const NameCase& c = GetParam();
    const std::string narrow = WindowsNameProblem(std::string_view(c.path));
    const std::wstring wide = WindowsNameProblem(platform::FromUtf8(c.path));
    if (!c.why) {
        EXPECT_EQ(narrow, "");
        EXPECT_EQ(wide, L"");
        return;
    }
    EXPECT_EQ(narrow.rfind(kWindowsCannotHoldName, 0), 0u) << narrow;
    EXPECT_NE(narrow.find(c.why), std::string::npos) << narrow;
    EXPECT_EQ(platform::ToUtf8(wide), narrow);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsNameTest,
    ::testing::Values(
        NameCase{"CON", "device"}, NameCase{"con", "device"}, NameCase{"aux.txt", "device"},
        NameCase{"COM1", "device"}, NameCase{"nul.dat", "device"}, NameCase{"LPT9.log", "device"},
        NameCase{"prn.tar.gz", "device"}, NameCase{"NUL .txt", "device"},
        NameCase{"CONOUT$", "device"}, NameCase{"com0", "device"},
        NameCase{"LPT\xc2\xb9.txt", "device"}, NameCase{"COM\xc2\xb3", "device"},
        NameCase{"data/aux/x.txt", "(aux is"}, NameCase{"a\\Con.x\\b", "(Con.x is"},
        NameCase{"notes.", "dot or a blank"}, NameCase{"notes ", "dot or a blank"},
        NameCase{"dir./x", "dot or a blank"}, NameCase{"a<b", "< >"}, NameCase{"a>b", "< >"},
        NameCase{"say\"hi\"", "< >"}, NameCase{"a|b", "< >"}, NameCase{"q?", "< >"},
        NameCase{"*.txt", "< >"}, NameCase{"tab\there", "control"}, NameCase{"bell\x07", "control"},
        NameCase{"stepora.exe", nullptr}, NameCase{"stepora_Data\\Managed\\a.dll", nullptr},
        NameCase{"console.txt", nullptr}, NameCase{"COM10", nullptr}, NameCase{"LPT", nullptr},
        NameCase{"auxiliary.dat", nullptr}, NameCase{"nul_", nullptr},
        NameCase{"COM\xc2\xb4", nullptr}, NameCase{".hidden", nullptr}, NameCase{"a/./b", nullptr},
        NameCase{"../x", nullptr}, NameCase{"caf\xc3\xa9", nullptr}, NameCase{"", nullptr}));

} // namespace
