#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, RoundTripsThroughUtf8AndUtf16) {
    for (const std::wstring text :
         {L"", L"D:\\tovr\\launchmd5.txt", L"\u4eb2\uff0c\u684c\u9762", L"\U0001F600 x"}) {
        EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
        EXPECT_EQ(FromUtf16(ToUtf16(text)), text);
    }
    EXPECT_EQ(ToUtf8(L"\u684c"), "\xe6\xa1\x8c");
    EXPECT_EQ(ToUtf16(L"\U0001F600"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Text, BadSequencesNeverThrow) {
    EXPECT_EQ(FromUtf8("a\xff"
                       "b"),
              L"a\uFFFDb");
    EXPECT_EQ(FromUtf8("\xe6\xa1"), L"\uFFFD");       // cut short
    EXPECT_EQ(FromUtf8("\xc0\xaf"), L"\uFFFD\uFFFD"); // overlong
    EXPECT_EQ(FromUtf8("\xed\xa0\x80"), L"\uFFFD");   // surrogate
    EXPECT_EQ(FromUtf16(u"a\xD800"
                        "b"),
              L"a\uFFFDb"); // lone surrogate
    EXPECT_EQ(ToUtf8(std::wstring{L'a', wchar_t(0xDC00), wchar_t(0x110000), L'b'}), "ab");
    // A surrogate pair held in a wide text (text that came from UTF-16) is one character.
    EXPECT_EQ(ToUtf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xf0\x9f\x98\x80");
}
