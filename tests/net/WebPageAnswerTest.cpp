// What counts as a web page where the host's manifest, list or a game file was expected.
#include "net/WebPageAnswer.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Runs a table of answer bodies through LooksLikeWebPage and compares each verdict with the one
// its row expects.
TEST(LooksLikeWebPage, PagesOfEveryUsualStartAndNothingElse) {
    // A tag name has to end where it seems to: "<html>" is a page, "<htmlx>" and "<header-data:1"
    // are not. Letter case does not matter, nor do a byte order mark and blanks in front, but a
    // bare "<!DOCTYPE" is too little.
    const struct {
        std::string body;
        bool page;
    } cases[] = {
        {"<!DOCTYPE html><html><body>log in</body></html>", true},
        {"\xEF\xBB\xBF\r\n  <!doctype HTML>\n<html>", true},
        {"<html lang=\"en\">", true},
        {"<HEAD><title>x</title>", true},
        {"<body onload=\"go()\">", true},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://portal/\">", true},
        {"<title>Sign in</title>", true},
        {"<script>location='http://portal/'</script>", true},
        {"<html>", true},
        {"mainmini:1\nlaunchmd5:abc\ncdn:http://host/\n", false},
        {"stepora.exe:0123456789abcdef0123456789abcdef\n", false},
        {"<header-data:1", false},
        {"<htmlx>", false},
        {"", false},
        {"   ", false},
        {"<!DOCTYPE", false},
        {std::string("PK\x03\x04", 4), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LooksLikeWebPage(c.body.data(), c.body.size()), c.page) << c.body;
}

} // namespace
