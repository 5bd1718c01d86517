// Only symbolic links and mount points are links; the other reparse points (system
// compression, cloud placeholders, deduplication, app execution aliases) are ordinary
// files and folders.
#include "platform/win32/LinkTag.h"

#include <gtest/gtest.h>

namespace {

struct TagCase {
    const char* name;
    DWORD tag;
    bool link;
};

class LinkTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(LinkTagTest, TellsLinksByTag) {
    const TagCase& c = GetParam();
    EXPECT_EQ(platform::win32::IsLinkTag(c.tag), c.link);
    WIN32_FIND_DATAW entry{};
    entry.dwFileAttributes = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE;
    entry.dwReserved0 = c.tag;
    const DWORD attributes = platform::win32::LinkAttributes(entry);
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0, c.link);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE);
}

INSTANTIATE_TEST_SUITE_P(Tags, LinkTagTest,
                         ::testing::Values(TagCase{"Symlink", 0xA000000C, true},
                                           TagCase{"MountPoint", 0xA0000003, true},
                                           // Wine's links to folders carry no tag.
                                           TagCase{"NoTag", 0, true},
                                           TagCase{"Dedup", 0x80000013, false},
                                           TagCase{"SystemCompression", 0x80000017, false},
                                           TagCase{"CloudPlaceholder", 0x9000001A, false},
                                           TagCase{"OneDrive", 0x9000601A, false},
                                           TagCase{"AppExecutionAlias", 0x8000001B, false},
                                           TagCase{"Hsm", 0xC0000004, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkTag, AnEntryWithoutTheBitStaysAsItIs) {
    WIN32_FIND_DATAW entry{};
    entry.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    entry.dwReserved0 = 0xA000000C;
    EXPECT_EQ(platform::win32::LinkAttributes(entry), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

} // namespace
