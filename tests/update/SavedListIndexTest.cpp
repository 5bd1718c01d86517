// The saved launch list held as hashes: every path of the list is found with the hash of
// its MD5 text (the last line of a path winning), whatever the size of the list, and a
// path the list does not name is not found.
#include "update/lists/SavedListIndex.h"
#include "platform/Paths.h"
#include "tests/support/TempDir.h"
#include "update/lists/ListTextHash.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

std::wstring PathOf(size_t i) {
    return L"stepora_Data\\d" + std::to_wstring(i / 100) + L"\\f" + std::to_wstring(i) + L".bin";
}

std::wstring Md5Of(size_t i) {
    std::wstring text = std::to_wstring(i * 7919);
    return std::wstring(32 - text.size(), L'0') + text;
}

class SavedListIndexSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(SavedListIndexSizes, FindsEveryPathWithItsLastMd5) {
    const size_t count = GetParam();
    testsupport::TempDir dir;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const std::wstring line = PathOf(i) + L":" + Md5Of(i) + L"\n";
        text.append(line.begin(), line.end());
    }
    // A path named again further down: its last line counts.
    if (count > 0) {
        const std::wstring line = PathOf(0) + L":" + Md5Of(count + 1) + L"\n";
        text.append(line.begin(), line.end());
    }
    testsupport::WriteHostFile(dir / "launchmd5.txt", text);
    SavedListIndex index;
    ASSERT_EQ(index.Read(platform::FromHostPath(dir / "launchmd5.txt")), HostTextRead::Read);
    EXPECT_EQ(index.Size(), count);
    for (size_t i = 0; i < count; ++i) {
        const std::optional<uint64_t> md5 = index.Md5TextHashOf(PathOf(i));
        ASSERT_TRUE(md5) << i;
        EXPECT_EQ(*md5, ListTextHash(i == 0 ? Md5Of(count + 1) : Md5Of(i))) << i;
    }
    for (size_t i = count; i < count + 50; ++i)
        EXPECT_FALSE(index.Md5TextHashOf(PathOf(i))) << i;
    EXPECT_FALSE(index.Md5TextHashOf(L""));
    // Many at once answer what one at a time answers: present and absent paths mixed.
    std::vector<uint64_t> hashes;
    for (size_t i = 0; i < count + 50; i += (i % 3) + 1)
        hashes.push_back(ListTextHash(PathOf(i)));
    std::vector<std::optional<uint64_t>> many(hashes.size());
    index.Md5TextHashesOf(hashes, many);
    for (size_t i = 0, k = 0; i < count + 50; i += (i % 3) + 1, ++k)
        EXPECT_EQ(many[k], index.Md5TextHashOf(PathOf(i))) << i;
}

INSTANTIATE_TEST_SUITE_P(Lists, SavedListIndexSizes, ::testing::Values(0, 1, 2, 3, 1000, 20000));

TEST(SavedListIndex, AListThatCannotBeReadHoldsNothing) {
    testsupport::TempDir dir;
    testsupport::WriteHostFile(dir / "launchmd5.txt", "a:1\n");
    SavedListIndex index;
    ASSERT_EQ(index.Read(platform::FromHostPath(dir / "launchmd5.txt")), HostTextRead::Read);
    EXPECT_TRUE(index.Md5TextHashOf(L"a"));
    EXPECT_EQ(index.Read(platform::FromHostPath(dir / "none.txt")), HostTextRead::NotOpened);
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_FALSE(index.Md5TextHashOf(L"a"));
}

TEST(ListTextHash, TextsThatDifferInOneCharacterDiffer) {
    // Every length around the two-characters-a-round step, a change at every place.
    for (size_t length = 0; length < 10; ++length) {
        const std::wstring base(length, L'a');
        EXPECT_NE(ListTextHash(base), ListTextHash(base + L'a')) << length;
        EXPECT_NE(ListTextHash(base), ListTextHash(base + L'\0')) << length;
        for (size_t at = 0; at < length; ++at) {
            std::wstring other = base;
            other[at] = L'\x6C34'; // beyond one byte
            EXPECT_NE(ListTextHash(base), ListTextHash(other)) << length << " " << at;
        }
    }
    EXPECT_EQ(ListTextHash(L"stepora.exe"), ListTextHash(std::wstring(L"stepora.exe")));
}

} // namespace
