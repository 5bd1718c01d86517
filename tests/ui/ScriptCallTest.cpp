// The script that calls a page function: texts from outside reach the page only as
// string values.
#include "platform/ui/ScriptCall.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using platform::ui::FunctionCallScript;
using platform::ui::JsonStringLiteral;

// One character as the system's wide text holds it: a surrogate pair where wide
// characters are 16-bit (Windows), one unit where they are 32-bit.
std::wstring Character(uint32_t c) {
    if (sizeof(wchar_t) == 2 && c > 0xFFFF)
        return {static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    return std::wstring(1, static_cast<wchar_t>(c));
}

TEST(ScriptCall, StringLiterals) {
    struct Case {
        std::wstring text;
        std::string literal;
    };
    std::vector<Case> cases = {
        {L"", "\"\""},
        {L"100", "\"100\""},
        {L"say \"hi\"", "\"say \\\"hi\\\"\""},
        {L"C:\\tovr\\a.zip", "\"C:\\\\tovr\\\\a.zip\""},
        {L"line\nnext\r\t", "\"line\\u000anext\\u000d\\u0009\""},
        {L"</script><script>alert(1)</script>", "\"</script><script>alert(1)</script>\""},
        {L"\u2028\u2029", "\"\\u2028\\u2029\""},
        {L"下载", "\"\\u4e0b\\u8f7d\""},
        {Character(0x1F600), "\"\\ud83d\\ude00\""},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), "\"\\ud800\""},
        {std::wstring(1, L'\0'), "\"\\u0000\""},
        {L"\x7f", "\"\\u007f\""},
    };
    if (sizeof(wchar_t) == 4) // beyond Unicode: only 32-bit wide text can hold it
        cases.push_back({std::wstring(1, static_cast<wchar_t>(0x110000)), "\"\\ufffd\""});
    for (const Case& c : cases)
        EXPECT_EQ(JsonStringLiteral(c.text), c.literal);
}

TEST(ScriptCall, LiteralsAreAsciiWithoutRawBreaks) {
    std::wstring every;
    for (wchar_t c = 0; c < 0x3000; ++c)
        every += c;
    const std::string literal = JsonStringLiteral(every);
    for (size_t i = 0; i < literal.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(literal[i]);
        ASSERT_TRUE(c >= 0x20 && c < 0x7F) << i;
    }
    // Inside the literal every quote is escaped.
    for (size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] == '"') {
            ASSERT_EQ(literal[i - 1], '\\') << i;
        }
    }
}

TEST(ScriptCall, GuardedCall) {
    EXPECT_EQ(FunctionCallScript(L"progress", {L"42"}),
              "(function(n,a){try{var f=window[n];if(typeof f==='function')f.apply(window,a);}"
              "catch(e){}})(\"progress\",[\"42\"]);");
    EXPECT_EQ(FunctionCallScript(L"DownloadComplete", {}),
              "(function(n,a){try{var f=window[n];if(typeof f==='function')f.apply(window,a);}"
              "catch(e){}})(\"DownloadComplete\",[]);");
    // Quotes in name and argument stay inside their string literals.
    EXPECT_EQ(FunctionCallScript(L"x\");alert(1);(\"", {L"\");alert(2);(\""}),
              "(function(n,a){try{var f=window[n];if(typeof f==='function')f.apply(window,a);}"
              "catch(e){}})(\"x\\\");alert(1);(\\\"\",[\"\\\");alert(2);(\\\"\"]);");
}

} // namespace
