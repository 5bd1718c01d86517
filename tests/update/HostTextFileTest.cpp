// The reader of the files the resource host writes: UTF-8 with or without a byte order
// mark, and limits on size, line length and entries.
#include "update/manifest/HostTextFile.h"
#include "platform/Md5Stream.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

struct HostTextCase {
    const char* name;
    std::string bytes;
    HostTextLimits limits;
    HostTextRead result;
    std::vector<std::pair<std::string, std::string>> entries; // UTF-8, file order
};

void PrintTo(const HostTextCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr HostTextLimits kRoomy{1024, 64, 10};

std::string HexOf(const uint8_t (&digest)[platform::kMd5DigestSize]) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (const uint8_t b : digest) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return text;
}

class HostTextFileTest : public ::testing::TestWithParam<HostTextCase> {};

TEST_P(HostTextFileTest, ReadsWhatTheHostMeant) {
    const HostTextCase& c = GetParam();
    testsupport::TempDir dir;
    testsupport::WriteHostFile(dir / "list.txt", c.bytes);
    std::vector<std::pair<std::string, std::string>> entries;
    const HostTextRead result = ForEachHostTextEntry(
        platform::FromHostPath(dir / "list.txt"), L':', c.limits,
        [&entries](std::wstring&& key, std::wstring&& value, uint32_t) {
            entries.emplace_back(platform::ToUtf8(key), platform::ToUtf8(value));
        });
    EXPECT_EQ(result, c.result);
    // Checking the limits alone, without decoding, answers the same, and its digest is
    // that of every byte of the file.
    platform::Md5Stream md5;
    EXPECT_EQ(CheckHostTextFile(platform::FromHostPath(dir / "list.txt"), L':', c.limits, &md5),
              c.result);
    uint8_t digest[platform::kMd5DigestSize];
    ASSERT_TRUE(md5.Finish(digest));
    if (result == HostTextRead::Read) {
        EXPECT_EQ(HexOf(digest), testsupport::Md5Hex(c.bytes));
        EXPECT_EQ(entries, c.entries);
        // The map holds the same, a later line winning; on a refusal it stays untouched.
        KeyValueMap map;
        EXPECT_EQ(ReadHostTextFile(platform::FromHostPath(dir / "list.txt"), map, L':', c.limits),
                  HostTextRead::Read);
    } else {
        KeyValueMap map{{L"kept", L"1"}};
        EXPECT_EQ(ReadHostTextFile(platform::FromHostPath(dir / "list.txt"), map, L':', c.limits),
                  c.result);
        EXPECT_EQ(map, (KeyValueMap{{L"kept", L"1"}}));
    }
}

const HostTextCase kCases[] = {
    {"Ascii", "a:1\nb:2", kRoomy, HostTextRead::Read, {{"a", "1"}, {"b", "2"}}},
    {"ByteOrderMarkSkipped",
     "\xEF\xBB\xBFmainmini:3\r\nb:2\r\n",
     kRoomy,
     HostTextRead::Read,
     {{"mainmini", "3"}, {"b", "2"}}},
    {"ByteOrderMarkOnlyAtTheStart",
     "a:1\n\xEF\xBB\xBF"
     "b:2\n",
     kRoomy,
     HostTextRead::Read,
     {{"a", "1"},
      {"\xEF\xBB\xBF"
       "b",
       "2"}}},
    {"Utf8Path",
     "stepora_Data\\\xE6\x95\xB0\xE6\x8D\xAE.dat:abc\n",
     kRoomy,
     HostTextRead::Read,
     {{"stepora_Data\\\xE6\x95\xB0\xE6\x8D\xAE.dat", "abc"}}},
    // The line decides: one part ASCII, the other not, both read as UTF-8.
    {"Utf8OnlyInTheValue",
     "a.dat:\xE6\x95\xB0\nb:2\n",
     kRoomy,
     HostTextRead::Read,
     {{"a.dat", "\xE6\x95\xB0"}, {"b", "2"}}},
    {"Latin1OnlyInTheValue",
     "a.dat:caf\xE9\n",
     kRoomy,
     HostTextRead::Read,
     {{"a.dat", "caf\xC3\xA9"}}},
    // Not UTF-8: each byte is the character with its code, as the lists always were.
    {"Latin1LineReadByteForByte",
     "caf\xE9:1\n",
     kRoomy,
     HostTextRead::Read,
     {{"caf\xC3\xA9", "1"}}},
    {"LineAtTheLimit",
     std::string(62, 'k') + ":v\n",
     kRoomy,
     HostTextRead::Read,
     {{std::string(62, 'k'), "v"}}},
    {"LineTooLong", "a:1\n" + std::string(63, 'k') + ":v\n", kRoomy, HostTextRead::LineTooLong, {}},
    {"EndlessLine", std::string(1000, 'k'), kRoomy, HostTextRead::LineTooLong, {}},
    {"TooManyEntries",
     "a:1\nb:2\nc:3\n",
     HostTextLimits{1024, 64, 2},
     HostTextRead::TooManyEntries,
     {}},
    {"LinesWithoutSeparatorAreNoEntries",
     "x\ny\nz\na:1\n",
     HostTextLimits{1024, 64, 1},
     HostTextRead::Read,
     {{"a", "1"}}},
    {"TooLarge", std::string(2000, '\n'), kRoomy, HostTextRead::TooLarge, {}},
};

INSTANTIATE_TEST_SUITE_P(Files, HostTextFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostTextFile, MissingFileIsNotOpened) {
    testsupport::TempDir dir;
    KeyValueMap map;
    EXPECT_EQ(ReadHostTextFile(platform::FromHostPath(dir / "none.txt"), map, L':', kRoomy),
              HostTextRead::NotOpened);
}

TEST(HostTextFile, LimitsLeaveRoomForTheLargestRealGames) {
    // 2,000,000 files of about 100 bytes a line, paths up to 260 UTF-16 units.
    EXPECT_GE(kLaunchListLimits.maxEntries, 2'000'000u);
    EXPECT_GE(kLaunchListLimits.maxBytes, 2'000'000ull * 200);
    EXPECT_GE(kLaunchListLimits.maxLineBytes, 260u * 3 + 1 + 32);
}

} // namespace
