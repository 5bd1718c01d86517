/*
 * Checks how lines of a text file become entries of a KeyValueMap and how DiffKeyValueMaps
 * compares two such maps. The reading tests write exact bytes into a temporary folder, load them
 * through ReadKeyValueFile and mostly compare the whole map, so a surplus entry fails like a lost
 * one. The comparison tests touch no files and work on literal maps. Tables of named cases drive
 * both groups, and SCOPED_TRACE puts the case name into a failure message.
 */
#include "update/KeyValueMap.h"

#include "platform/Paths.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using testsupport::TempDir;
using testsupport::WriteHostFile;

namespace {

// Bytes widened one by one, as the reader sees them.
std::wstring Widened(const std::string& bytes) {
    std::wstring text;
    // The byte must be unsigned: 0xE5 then widens to 0x00E5, while a signed char would be
    // sign-extended and equal no character in the expected map.
    for (unsigned char b : bytes)
        text += static_cast<wchar_t>(b);
    return text;
}

struct ReadCase {
    const char* name;
    std::string content;
    wchar_t separator;
    KeyValueMap expected;
};

TEST(ReadKeyValueFile, SplitsEachLineAtTheFirstSeparator) {
    using namespace std::string_literals;
    // Only a line feed ends a line, and it takes at most one CR with it: "a:1\r\r\n" gives the
    // value "1\r". In the UTF-16 case the first line is FF FE 61 00 3A 00 62 00, so splitting at
    // 3A leaves the zero before it in the key and the zero after it in the value.
    const ReadCase cases[] = {
        {"further separators stay in the value", "a:b:c\n", L':', {{L"a", L"b:c"}}},
        {"empty key", ":x\n", L':', {{L"", L"x"}}},
        {"empty value", "a:\n", L':', {{L"a", L""}}},
        {"blanks are kept", "a : b\n", L':', {{L"a ", L" b"}}},
        {"last line wins", "a:1\na:2\n", L':', {{L"a", L"2"}}},
        {"CR LF line ends", "a:1\r\nb:2\r\n", L':', {{L"a", L"1"}, {L"b", L"2"}}},
        {"lone CR stays", "a:1\rb:2\nc:3\r", L':', {{L"a", L"1\rb:2"}, {L"c", L"3\r"}}},
        {"only the last CR before LF goes", "a:1\r\r\n", L':', {{L"a", L"1\r"}}},
        {"last line without line end", "a:1\nb:2", L':', {{L"a", L"1"}, {L"b", L"2"}}},
        {"lines without separator skipped", "\nnothing\n\r\n#c:1\n", L':', {{L"#c", L"1"}}},
        {"equals separator",
         "ResourceHost=http://h/?a=b\n",
         L'=',
         {{L"ResourceHost", L"http://h/?a=b"}}},
        {"UTF-8 byte-order mark is part of the key",
         "\xEF\xBB\xBFkey:v\n",
         L':',
         {{L"\u00EF\u00BB\u00BFkey", L"v"}}},
        {"UTF-8 text is not decoded", "名:值\n", L':', {{Widened("名"), Widened("值")}}},
        {"UTF-16 bytes become separate characters",
         "\xFF\xFE"
         "a\0:\0b\0\n\0"s,
         L':',
         {{L"\u00FF\u00FE"
           L"a"s +
               L'\0',
           L"\0b"s + L'\0'}}}, // the final zero has no separator
        {"NUL bytes are characters", "k\0ey:v\0al\n"s, L':', {{L"k\0ey"s, L"v\0al"s}}},
        {"binary garbage survives",
         "\x01\x80\xFF:\xFE\x00\x7F\n\xC3:"s,
         L':',
         {{L"\x01\x80\xFF", L"\xFE"s + L'\0' + L"\x7F"}, {L"\xC3", L""}}},
        {"separator above 255 never matches", "a:b\n", L'\u0100', {}},
        {"empty file", "", L':', {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteHostFile(dir / "f.txt", c.content);
        // Reading adds to what the map holds, so each case needs a new one.
        KeyValueMap map;
        // The result tells whether the file could be opened, not whether it held entries: the
        // empty file gives true as well.
        EXPECT_TRUE(ReadKeyValueFile(platform::FromHostPath(dir / "f.txt"), map, c.separator));
        EXPECT_EQ(map, c.expected);
    }
}

TEST(ReadKeyValueFile, KeepsEntriesAlreadyInTheMap) {
    TempDir dir;
    WriteHostFile(dir / "f.txt", "b:new\nc:3\n");
    // The key b is in both the map and the file, so it shows that the file's value replaces the
    // old one.
    KeyValueMap map{{L"a", L"old"}, {L"b", L"old"}};
    EXPECT_TRUE(ReadKeyValueFile(platform::FromHostPath(dir / "f.txt"), map, L':'));
    EXPECT_EQ(map, (KeyValueMap{{L"a", L"old"}, {L"b", L"new"}, {L"c", L"3"}}));
}

TEST(ReadKeyValueFile, UnopenableFileIsFalseAndLeavesTheMap) {
    TempDir dir;
    std::filesystem::create_directories(dir / "folder");
    const KeyValueMap before{{L"a", L"1"}};
    // The folder exists but cannot be read as a file, so it has to fail like the missing path.
    for (const std::string& path : {dir / "missing.txt", dir / "folder"}) {
        SCOPED_TRACE(path);
        KeyValueMap map = before;
        EXPECT_FALSE(ReadKeyValueFile(platform::FromHostPath(path), map, L':'));
        EXPECT_EQ(map, before);
    }
    KeyValueMap map;
    EXPECT_FALSE(ReadKeyValueFile(L"Q:\\no-such-drive.txt", map, L':'));
}

TEST(ReadKeyValueFile, HugeLinesAndManyLines) {
    TempDir dir;
    const std::string bigValue(10 * 1024 * 1024, 'v');
    std::string content = "big:" + bigValue + "\n";
    for (int i = 0; i < 100000; ++i)
        content += "k" + std::to_string(i) + ":" + std::to_string(i) + "\n";
    content += std::string(10 * 1024 * 1024, 'n') + "\nlast:1";
    WriteHostFile(dir / "f.txt", content);
    KeyValueMap map;
    EXPECT_TRUE(ReadKeyValueFile(platform::FromHostPath(dir / "f.txt"), map, L':'));
    // The 100000 numbered keys plus "big" and "last" make 100002; the ten-megabyte line of n has
    // no separator and adds nothing.
    EXPECT_EQ(map.size(), 100002u);
    EXPECT_EQ(map[L"big"].size(), bigValue.size());
    EXPECT_EQ(map[L"k99999"], L"99999");
    EXPECT_EQ(map[L"last"], L"1");
}

TEST(KeyValueMap, OrdersByCodeUnit) {
    const KeyValueMap map{{L"b", L""},  {L"B", L""},      {L"a", L""},
                          {L"ab", L""}, {L"\u00E9", L""}, {L"Z", L""}};
    std::wstring order;
    for (const auto& [key, value] : map)
        order += key + L"|";
    EXPECT_EQ(order, L"B|Z|a|ab|b|\u00E9|");
}

struct DiffCase {
    const char* name;
    KeyValueMap newer;
    KeyValueMap older;
    KeyValueMap expected;
};

TEST(DiffKeyValueMaps, ReportsNewAndChangedEntriesOfTheNewerMap) {
    const KeyValueMap some{{L"a", L"1"}, {L"b", L"2"}};
    const DiffCase cases[] = {
        {"a map against itself", some, some, {}},
        {"against nothing everything is new", some, {}, some},
        {"nothing new", {}, some, {}},
        {"changed value", {{L"a", L"1"}, {L"b", L"3"}}, some, {{L"b", L"3"}}},
        {"letter case counts", {{L"a", L"X"}}, {{L"a", L"x"}}, {{L"a", L"X"}}},
        {"longer value", {{L"a", L"1 "}}, {{L"a", L"1"}}, {{L"a", L"1 "}}},
        {"emptied value", {{L"a", L""}}, {{L"a", L"1"}}, {{L"a", L""}}},
        {"only in older is not reported", {{L"a", L"1"}}, some, {}},
        {"keys differ in case", {{L"A", L"1"}}, {{L"a", L"1"}}, {{L"A", L"1"}}},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies taken before the call reveal a comparison that alters its arguments.
        const KeyValueMap newer = c.newer;
        const KeyValueMap older = c.older;
        EXPECT_EQ(DiffKeyValueMaps(c.newer, c.older), c.expected);
        EXPECT_EQ(c.newer, newer);
        EXPECT_EQ(c.older, older);
    }
}

} // namespace
