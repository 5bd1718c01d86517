/*
 * Checks the recognition of script addresses. Only the scheme before the first colon decides;
 * case, leading blanks or control characters, and tabs or line breaks inside the name don't hide
 * it. Without the colon, "javascript" is an ordinary relative address.
 */
#include "ui/ScriptAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptAddress, OnlyTheSchemeCounts) {
    const struct {
        const wchar_t* url;
        bool script;
    } cases[] = {
        {L"javascript:'x'", true},
        {L"JavaScript:void(0)", true},
        {L"  javascript:1", true},
        {L"\x01javascript:1", true},
        {L"java\tscript:1", true},
        {L"java\nscr\ript:1", true},
        {L"javascript:", true},
        {L"javascript", false},
        {L"http://host/pop.html?javascript:1", false},
        {L"http://host/javascript:1", false},
        {L"http://javascript:1@host/", false},
        {L"vbscript:1", false},
        {L"data:text/html,javascript:1", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsScriptAddress(c.url), c.script)
            << std::string(c.url, c.url + std::wcslen(c.url));
}

} // namespace
