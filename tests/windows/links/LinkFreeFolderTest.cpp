// Below the link-free folder nothing is opened, created, listed, copied, moved or deleted
// through a link (a reparse point), and deleting a link never touches what it leads to.
// Run by links_e2e.py, which makes a fresh layout with host folder links for each case
// (Wine makes no links itself: its CreateSymbolicLinkW makes nothing and it sets no
// junctions; a host link to a folder is a reparse point to it, a host link to a file is
// not seen as a link at all).
#include "platform/Files.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace platform;

namespace {

// The layout links_e2e.py made, under VARNOQ_LINKS_ROOT:
//   tovr\real\file.txt ("inside")     outside\victim.txt ("outside")
//   tovr\linked  -> outside           tovr\emptylink -> empty (an empty folder)
//   other\linked -> outside
class LinkFreeFolderTest : public ::testing::Test {
protected:
    LinkFreeFolderTest() {
        const char* root = std::getenv("VARNOQ_LINKS_ROOT");
        m_root = root ? FromUtf8(root) : std::wstring();
        SetLinkFreeFolder(Game(L""));
    }
    ~LinkFreeFolderTest() override { SetLinkFreeFolder(L""); }
    void SetUp() override {
        ASSERT_FALSE(m_root.empty()) << "run through links_e2e.py";
        ASSERT_EQ(kFileAttributeReparsePoint | kFileAttributeDirectory,
                  GetFileAttributes(Game(L"linked")))
            << "the layout has no folder link";
    }

    std::wstring Game(const std::wstring& relative) const {
        return m_root + L"\\tovr\\" + relative;
    }
    std::wstring Outside(const std::wstring& relative) const {
        return m_root + L"\\outside\\" + relative;
    }
    // What a file holds, read outside the rule; "" when it cannot be read.
    std::string Content(const std::wstring& path) const {
        FileStream in = OpenFile(path, "rb");
        std::string text;
        char buffer[256];
        for (size_t got; in && (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;)
            text.append(buffer, got);
        return text;
    }
    bool Exists(const std::wstring& path) const {
        return GetFileAttributes(path) != kInvalidFileAttributes;
    }
    // The outside folders as the test made them: nothing added, nothing taken.
    void ExpectOutsideUntouched() {
        SetLinkFreeFolder(L"");
        EXPECT_EQ("outside", Content(Outside(L"victim.txt")));
        std::vector<FindEntry> entries;
        ASSERT_TRUE(FindFiles(Outside(L"*"), entries));
        EXPECT_EQ(3u, entries.size()); // ".", "..", victim.txt
        EXPECT_TRUE(IsExistingFolder(m_root + L"\\empty"));
        ASSERT_TRUE(FindFiles(m_root + L"\\empty\\*", entries));
        EXPECT_EQ(2u, entries.size());
        SetLinkFreeFolder(Game(L""));
    }

    std::wstring m_root;
};

bool WriteFile(const std::wstring& path, const std::string& content) {
    FileStream out = OpenFile(path, "wb");
    return out && std::fwrite(content.data(), 1, content.size(), out.get()) == content.size();
}

TEST_F(LinkFreeFolderTest, NothingIsReadOrListedThroughALink) {
    EXPECT_TRUE(ReadOnlyFile::Open(Game(L"real\\file.txt")));
    EXPECT_TRUE(ReadOnlyFile::Open(Game(L"REAL\\FILE.TXT")));
    for (const std::wstring& path : {Game(L"linked\\victim.txt"), Game(L"LINKED\\victim.txt")}) {
        SCOPED_TRACE(ToUtf8(path));
        EXPECT_FALSE(ReadOnlyFile::Open(path));
        EXPECT_EQ(nullptr, OpenFile(path, "rb"));
        EXPECT_EQ(kInvalidFileAttributes, GetFileAttributes(path));
    }
    std::vector<FindEntry> entries;
    EXPECT_FALSE(FindFiles(Game(L"linked\\*.*"), entries));
    EXPECT_FALSE(FindFiles(Game(L"linked\\*"), entries));
    EXPECT_TRUE(FindFiles(Game(L"real\\*.*"), entries));
    // The installation's own listing shows the links as what they are.
    ASSERT_TRUE(FindFiles(Game(L"*.*"), entries));
    bool sawLink = false;
    for (const FindEntry& entry : entries)
        if (entry.name == L"linked") {
            sawLink = true;
            EXPECT_EQ(kFileAttributeReparsePoint | kFileAttributeDirectory, entry.attributes);
        }
    EXPECT_TRUE(sawLink);
}

TEST_F(LinkFreeFolderTest, NothingIsCreatedCopiedOrMovedThroughALink) {
    EXPECT_FALSE(WriteFile(Game(L"linked\\victim.txt"), "changed"));
    EXPECT_FALSE(WriteFile(Game(L"linked\\new.txt"), "new"));
    EXPECT_FALSE(CreateDirectory(Game(L"linked\\sub")));
    EXPECT_FALSE(CreateDirectory(Game(L"linked")));
    EXPECT_FALSE(CopyFile(Game(L"real\\file.txt"), Game(L"linked\\copy.txt"), false));
    EXPECT_FALSE(CopyFile(Game(L"linked\\victim.txt"), Game(L"real\\stolen.txt"), false));
    EXPECT_FALSE(MoveFileReplacing(Game(L"real\\file.txt"), Game(L"linked\\moved.txt")));
    EXPECT_FALSE(MoveFileReplacing(Game(L"linked\\victim.txt"), Game(L"real\\taken.txt")));
    EXPECT_FALSE(MoveFileReplacing(Game(L"linked"), Game(L"real\\folder")));
    ExpectOutsideUntouched();
    EXPECT_EQ("inside", Content(Game(L"real\\file.txt")));
    EXPECT_FALSE(Exists(Game(L"real\\stolen.txt")));
    EXPECT_FALSE(Exists(Game(L"real\\taken.txt")));
    EXPECT_FALSE(Exists(Game(L"real\\folder")));

    // Without a link on the way the same calls work.
    EXPECT_TRUE(CreateDirectory(Game(L"real\\sub")));
    EXPECT_TRUE(CopyFile(Game(L"real\\file.txt"), Game(L"real\\sub\\copy.txt"), false));
    EXPECT_TRUE(MoveFileReplacing(Game(L"real\\sub\\copy.txt"), Game(L"real\\moved.txt")));
    EXPECT_EQ("inside", Content(Game(L"real\\moved.txt")));
}

// Deleting below the folder never reaches through a link, and a link deleted goes
// itself: where the system cannot open the link as itself (Wine, for host links) the
// deletion is refused, and what the link leads to stays in every case.
TEST_F(LinkFreeFolderTest, DeletingNeverReachesWhatALinkLeadsTo) {
    EXPECT_FALSE(DeleteFile(Game(L"linked\\victim.txt")));
    EXPECT_FALSE(RemoveTree(Game(L"linked\\")));
    ExpectOutsideUntouched();

    for (const wchar_t* link : {L"linked", L"emptylink"}) {
        SCOPED_TRACE(ToUtf8(link));
        const bool removed = RemoveDirectory(Game(link));
        EXPECT_EQ(!removed, Exists(Game(link)));
        ExpectOutsideUntouched();
    }
    DeleteFile(Game(L"emptylink"));
    ExpectOutsideUntouched();
    // The whole installation: its own files go, the links' targets stay.
    RemoveTree(Game(L""));
    EXPECT_FALSE(Exists(Game(L"real\\file.txt")));
    ExpectOutsideUntouched();
}

TEST_F(LinkFreeFolderTest, OutsideTheFolderLinksAreFollowedAsBefore) {
    EXPECT_TRUE(ReadOnlyFile::Open(m_root + L"\\other\\linked\\victim.txt"));
    SetLinkFreeFolder(L"");
    EXPECT_TRUE(ReadOnlyFile::Open(Game(L"linked\\victim.txt")));
    std::vector<FindEntry> entries;
    EXPECT_TRUE(FindFiles(Game(L"linked\\*"), entries));
}

} // namespace
