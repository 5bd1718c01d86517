// Paths beyond 260 characters (the programs declare longPathAware) go through the
// layer whole: nothing of it cuts them to a fixed buffer. Wine does not enforce the
// limit, so this shows the layer's part; the system's part is its long-path setting.
#include "platform/Drives.h"
#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/Win32Names.h"
#include "platform/win32/SystemPath.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::wstring BackslashedPath(const testsupport::TempDir& dir) {
    std::wstring path = platform::FromUtf8(dir.Path());
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

TEST(Win32LongPaths, FoldersFilesMovesAndListingsBeyond260Characters) {
    testsupport::TempDir dir;
    std::wstring path = BackslashedPath(dir);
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

// The form handed to the system: long paths made whole and prefixed, everything else
// exactly as given (Wine lifts the limit itself, so the table shows what Windows gets).
TEST(Win32LongPaths, SystemPathPrefixesOnlyLongPaths) {
    const std::wstring part(100, L'p');
    const std::wstring tail = part + L"\\" + part + L"\\" + part;
    std::wstring current;
    ASSERT_TRUE(platform::GetCurrentDirectory(current));
    if (current.back() != L'\\')
        current += L'\\';
    struct Case {
        const char* what;
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {"short path", L"C:\\games\\\\x/y.dat", L"C:\\games\\\\x/y.dat"},
        {"short relative", L"data\\a.pak", L"data\\a.pak"},
        {"just below the limit", L"C:\\" + std::wstring(MAX_PATH - 16, L'a'),
         L"C:\\" + std::wstring(MAX_PATH - 16, L'a')},
        {"at the limit", L"C:\\" + std::wstring(MAX_PATH - 15, L'a'),
         L"\\\\?\\C:\\" + std::wstring(MAX_PATH - 15, L'a')},
        {"long drive path", L"C:\\" + tail, L"\\\\?\\C:\\" + tail},
        {"doubled separators and slashes",
         L"C:\\\\" + part + L"\\\\" + part + L"/" + part + L"\\.\\x\\..", L"\\\\?\\C:\\" + tail},
        {"relative long path", L".\\" + part + L"\\\\" + part + L"\\q\\..\\" + part,
         L"\\\\?\\" + current + tail},
        {"share", L"\\\\server\\share\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
        {"already prefixed", L"\\\\?\\C:\\" + part + L"\\\\" + tail,
         L"\\\\?\\C:\\" + part + L"\\\\" + tail},
        {"prefixed share", L"\\\\?\\UNC\\server\\share\\" + tail,
         L"\\\\?\\UNC\\server\\share\\" + tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::win32::SystemPath(c.in), c.out) << c.what;
}

// Paths of about 300 and 600 characters, written the way the launcher builds them
// (doubled separators, relative parts), through the layer's own functions.
TEST(Win32LongPaths, LayerWorksOnLongPathsWithDoubledSeparatorsAndRelativeParts) {
    testsupport::TempDir dir;
    std::wstring root = BackslashedPath(dir);
    std::wstring before;
    ASSERT_TRUE(platform::GetCurrentDirectory(before));
    ASSERT_TRUE(platform::SetCurrentDirectory(root));
    for (const size_t length : {300u, 600u}) {
        SCOPED_TRACE(length);
        const std::wstring top = L"t" + std::to_wstring(length);
        // Relative, with "." and ".." parts and doubled separators.
        std::wstring folder = L".\\" + top;
        ASSERT_TRUE(platform::CreateDirectory(folder)) << platform::GetLastError();
        const std::wstring part(50, L'd');
        int i = 0;
        while (root.size() + folder.size() < length) {
            folder += L"\\\\" + part + std::to_wstring(i++);
            ASSERT_TRUE(platform::CreateDirectory(folder)) << platform::GetLastError();
        }
        const std::wstring roundabout = folder + L"\\\\zz\\..\\.";
        const std::wstring file = roundabout + L"\\\\" + part + L".dat";
        ASSERT_GE(root.size() + file.size(), length);
        {
            platform::FileStream out = platform::OpenFile(file + L".part", "wb");
            ASSERT_TRUE(out) << platform::GetLastError();
            ASSERT_GE(std::fputs("long", out.get()), 0);
        }
        ASSERT_TRUE(platform::MoveFileReplacing(file + L".part", file)) << platform::GetLastError();
        EXPECT_EQ(platform::GetFileAttributes(file), platform::kFileAttributeNormal);
        uint64_t freeBytes = 0;
        EXPECT_TRUE(platform::GetFreeBytesAvailable(roundabout, freeBytes));
        std::vector<platform::FindEntry> entries;
        ASSERT_TRUE(platform::FindFiles(folder + L"\\\\*", entries));
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[2].name, part + L".dat");
        {
            platform::ReadOnlyFile read = platform::ReadOnlyFile::Open(file);
            ASSERT_TRUE(read) << platform::GetLastError();
            char buffer[8] = {};
            EXPECT_EQ(read.Read(buffer, sizeof buffer), 4);
            EXPECT_EQ(std::string(buffer, 4), "long");
        }
        // A folder renamed and removed again, then the file and the whole tree.
        const std::wstring sub = folder + L"\\\\sub";
        ASSERT_TRUE(platform::CreateDirectory(sub)) << platform::GetLastError();
        ASSERT_TRUE(platform::MoveFileReplacing(sub, folder + L"\\renamed"))
            << platform::GetLastError();
        EXPECT_TRUE(platform::IsExistingFolder(folder + L"\\renamed"));
        EXPECT_TRUE(platform::RemoveDirectory(folder + L"\\\\renamed")) << platform::GetLastError();
        EXPECT_TRUE(platform::DeleteFile(file)) << platform::GetLastError();
        EXPECT_EQ(platform::GetFileAttributes(file), platform::kInvalidFileAttributes);
        EXPECT_TRUE(platform::RemoveTree(root + L"\\" + top));
        EXPECT_FALSE(platform::IsExistingFolder(folder));
    }
    ASSERT_TRUE(platform::SetCurrentDirectory(before));
}

} // namespace
