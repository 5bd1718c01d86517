// Strict base64: only canonical text decodes.
#include "sys/Base64.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Covers both padding lengths, none, empty text, a zero byte and the symbols '+' and '/'.
TEST(Base64, CanonicalTextDecodes) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"AP8=", std::string("\x00\xff", 2)},
        {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(DecodeBase64(std::string(c.text), bytes)) << c.text;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
        // Reuses the filled vector, so a decoder that appended would give "ff" for "Zg==".
        ASSERT_TRUE(DecodeBase64(std::wstring(c.text, c.text + std::strlen(c.text)), bytes));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
    }
}

// "Zh==" and "Zm9=" have valid characters and length, but the unused low bits of their last
// character are not zero: 'h' is 100001 where 'g' is 100000.
TEST(Base64, AnythingElseIsRefused) {
    for (const char* text : {"Zg", "Zg=", "Zg===", "Z===", "====", "Zm9v\n", " Zm9v", "Zm 9v",
                             "Zm=v", "Zg==Zm9v", "Zh==", "Zm9=", "Zm-_", "Zm9v=", "Zm9\xc3\xa4"}) {
        // Starts non-empty to show that a refusal clears the output.
        std::vector<uint8_t> bytes{1, 2};
        EXPECT_FALSE(DecodeBase64(std::string(text), bytes)) << text;
        EXPECT_TRUE(bytes.empty()) << text;
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(DecodeBase64(std::wstring(L"Zm9\u00e4"), bytes));
    // The explicit length keeps the zero character inside the text.
    EXPECT_FALSE(DecodeBase64(std::wstring(L"Zm\0v", 4), bytes));
}

} // namespace
