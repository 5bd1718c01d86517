#include "ui/GameUrl.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const wchar_t* input;
    const wchar_t* expected;
};

TEST(GameUrl, CommandLineIsEverythingAfterTheMarker) {
    const Case cases[] = {
        {L"http://o/zudar.php?u=a&gamedata=", L""},
        {L"http://o/zudar.php?u=a&gamedata=TOKEN", L"TOKEN"},
        {L"http://o/zudar.php?u=a&gamedata=TOKEN&server=7", L"TOKEN&server=7"},
        {L"http://o/zudar.php?u=a&gamedata=x&gamedata=y", L"x&gamedata=y"},
        {L"http://o/zudar.php?gamedata=x", L""},
        {L"http://o/zudar.php?u=a&GAMEDATA=x", L""},
        {L"http://o/zudar.php?u=a&gamedata=a b;$(rm -rf /)", L"a b;$(rm -rf /)"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameCommandLine(c.input), c.expected);
}

struct ProcParaCase {
    const wchar_t* url;
    const wchar_t* newValue;
    const wchar_t* expected;
};

TEST(GameUrl, ProcParaReplacement) {
    const ProcParaCase cases[] = {
        {L"a&gamedata=PROCPARA=old1,x", L"new2", L"a&gamedata=PROCPARA=new2,x"},
        // Every occurrence of the old value goes, also outside the parameter.
        {L"old1/PROCPARA=old1,old1", L"n", L"n/PROCPARA=n,n"},
        // No comma after the value: nothing to replace.
        {L"a&gamedata=PROCPARA=old1", L"new2", L"a&gamedata=PROCPARA=old1"},
        // Empty old value: nothing to replace.
        {L"PROCPARA=,x", L"new2", L"PROCPARA=,x"},
        {L"a&gamedata=PROCPARA=old1,x", L"", L"a&gamedata=PROCPARA=old1,x"},
        {L"no parameter here", L"new2", L"no parameter here"},
        {L"", L"new2", L""},
        // A new value holding the old one is put in once per occurrence.
        {L"PROCPARA=ab,ab", L"xaby", L"PROCPARA=xaby,xaby"},
    };
    for (const ProcParaCase& c : cases)
        EXPECT_EQ(ReplaceProcPara(c.url, c.newValue), c.expected);
}

} // namespace
