// The program's own path is a full path in the form the launcher splits and extends,
// whatever form the system reports it in.
#include "platform/win32/ModulePath.h"
#include "platform/Files.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Win32ModulePath, LongFormsBecomePlainAndOthersStayWhole) {
    struct Case {
        const wchar_t* reported;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Games\\varnoq-downloader.exe", L"C:\\Games\\varnoq-downloader.exe"},
        {L"\\\\?\\C:\\Games\\varnoq-downloader.exe", L"C:\\Games\\varnoq-downloader.exe"},
        {L"\\\\?\\d:\\x.exe", L"d:\\x.exe"},
        {L"\\\\?\\UNC\\server\\share\\x.exe", L"\\\\server\\share\\x.exe"},
        {L"\\\\server\\share\\x.exe", L"\\\\server\\share\\x.exe"},
        // A program outside Wine's drives: its name stays whole, never relative.
        {L"\\\\?\\unix\\work\\bin\\x.exe", L"\\\\?\\unix\\work\\bin\\x.exe"},
        {L"unix\\work\\bin\\x.exe", L"\\\\?\\unix\\work\\bin\\x.exe"},
        {L"\\\\?\\Volume{0a1b}\\x.exe", L"\\\\?\\Volume{0a1b}\\x.exe"},
        {L"\\\\?\\C:", L"\\\\?\\C:"},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::wstring(c.expected), platform::win32::FullModulePath(c.reported))
            << std::wstring(c.reported).size();
}

// The tests are started from a host path outside the prefix's drives: the path still
// names this program, and its folder the programs beside it.
TEST(Win32ModulePath, NamesThisProgramAndItsFolder) {
    const std::wstring self = platform::GetModuleFileName();
    ASSERT_FALSE(self.empty());
    const uint32_t attributes = platform::GetFileAttributes(self);
    ASSERT_NE(platform::kInvalidFileAttributes, attributes);
    EXPECT_EQ(0u, attributes & platform::kFileAttributeDirectory);
    const std::wstring folder = self.substr(0, self.rfind(L'\\'));
    EXPECT_TRUE(platform::IsExistingFolder(folder));
    EXPECT_NE(platform::kInvalidFileAttributes,
              platform::GetFileAttributes(folder + L"\\ArgsProbe.exe"));
}

} // namespace
