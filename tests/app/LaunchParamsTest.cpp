/*
 * Pins down how ParseCommandLine cuts three values out of a command line tail. A table runs single
 * tails through fresh parameters, and a second test parses into parameters already filled.
 */
#include "app/LaunchParams.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const wchar_t* tail;
    const wchar_t* id;
    const wchar_t* key;
    const wchar_t* pid;
};

TEST(ParseCommandLine, TakesTheTextBetweenEachNameAndTheNextComma) {
    // Quotes have no special meaning: in the tenth tail the id ends at the comma inside the
    // quotes, while the key keeps its own pair.
    const ParseCase cases[] = {
        {L"ID=1001,Key=abc123,PID=77,", L"1001", L"abc123", L"77"},
        {L"ID=1001,Key=abc123,PID=77", L"1001", L"abc123", L""}, // no comma after the last
        {L"PID=77,ID=1001,Key=k,", L"77", L"k", L"77"},          // "ID=" matches in "PID="
        {L"", L"", L"", L""},
        {L"hello world", L"", L"", L""},
        {L"ID=,Key=,PID=,", L"", L"", L""},
        {L"Key=a=b,ID=x y,", L"x y", L"a=b", L""},
        {L"id=1,key=2,pid=3,", L"", L"", L""}, // names are case-sensitive
        {L"ID=1,ID=2,", L"1", L"", L""},       // the first occurrence counts
        {L"\"ID=1,\" Key=\"2\",", L"1", L"\"2\"", L""},
        {L"ID=游戏,", L"游戏", L"", L""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.tail));
        LaunchParams params;
        ParseCommandLine(params, c.tail);
        // The tail is kept unchanged even when no name is found in it.
        EXPECT_EQ(params.commandLine, c.tail);
        EXPECT_EQ(params.id, c.id);
        EXPECT_EQ(params.key, c.key);
        EXPECT_EQ(params.pid, c.pid);
    }
}

TEST(ParseCommandLine, ReplacesEarlierValues) {
    // All four fields start filled, so a value missing from the new tail must be cleared rather
    // than left over.
    LaunchParams params{L"old", L"old", L"old", L"old"};
    ParseCommandLine(params, L"Key=new,");
    EXPECT_EQ(params.id, L"");
    EXPECT_EQ(params.key, L"new");
    EXPECT_EQ(params.pid, L"");
    EXPECT_EQ(params.commandLine, L"Key=new,");
}

} // namespace
