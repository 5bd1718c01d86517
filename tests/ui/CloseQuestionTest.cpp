/*
 * Checks the language of the question asked on closing: the app id must match exactly, so "101 "
 * with a trailing blank and the shorter "10" both get the Chinese text.
 */
#include "ui/CloseQuestion.h"

#include <gtest/gtest.h>

namespace {

TEST(CloseQuestion, EnglishOnlyForTheTwoAppIds) {
    const std::wstring english =
        L"Download is not complete, are you sure you want to exit the client?";
    const std::wstring chinese = L"您还没有下载完成,确定要退出微端么?";
    struct Case {
        const wchar_t* appId;
        const std::wstring& question;
    };
    const Case cases[] = {
        {L"101", english},  {L"102", english}, {L"103", chinese}, {L"101 ", chinese},
        {L" 102", chinese}, {L"", chinese},    {L"10", chinese},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloseQuestion(c.appId), c.question);
}

} // namespace
