// Paths beyond 260 characters (the programs declare longPathAware) go through the
// layer whole: nothing of it cuts them to a fixed buffer. Wine does not enforce the
// limit, so this shows the layer's part; the system's part is its long-path setting.
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(Win32LongPaths, FoldersFilesMovesAndListingsBeyond260Characters) {
    testsupport::TempDir dir;
    std::wstring path = platform::FromUtf8(dir.Path());
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    const std::wstring part(60, L'x');
    for (int i = 0; i < 6; ++i) {
        path += L"\\" + part + std::to_wstring(i);
        ASSERT_TRUE(platform::CreateDirectory(path)) << platform::GetLastError();
    }
    ASSERT_GT(path.size(), 360u);
    const std::wstring file = path + L"\\" + part + L".dat";
    {
        platform::FileStream out = platform::OpenFile(file + L".part", "wb");
        ASSERT_TRUE(out);
        ASSERT_GE(std::fputs("long", out.get()), 0);
    }
    ASSERT_TRUE(platform::MoveFileReplacing(file + L".part", file)) << platform::GetLastError();
    EXPECT_EQ(platform::GetFileAttributes(file), platform::kFileAttributeNormal);
    std::vector<platform::FindEntry> entries;
    ASSERT_TRUE(platform::FindFiles(path + L"\\*", entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].name, part + L".dat");
    EXPECT_TRUE(platform::CopyFile(file, file + L".copy", true));
    platform::ReadOnlyFile read = platform::ReadOnlyFile::Open(file + L".copy");
    ASSERT_TRUE(read);
    char buffer[8] = {};
    EXPECT_EQ(read.Read(buffer, sizeof buffer), 4);
    read = platform::ReadOnlyFile();
    EXPECT_TRUE(platform::RemoveTree(platform::FromUtf8(dir.Path()) + L"\\" + part + L"0"));
    EXPECT_FALSE(platform::IsExistingFolder(path));
}

} // namespace
