// Packages written with zip64 records, as Info-ZIP's "zip -fz", 7-Zip and other tools
// write them, install like any other.
#include "platform/Text.h"
#include "tests/archive/UnzipFixture.h"
#include "tests/net/ProcessLog.h"
#include "tests/support/Zip64Writer.h"

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

const bool g_processLog = RegisterProcessLog();

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

} // namespace

TEST_F(UnzipTest, EntriesWithZip64RecordsAreExtracted) {
    const std::string binary("\0\x01\xff\r\n", 5);
    {
        Zip64Writer zip(Zip());
        zip.AddFile("stored.bin", binary, false)
            .AddFile("data/deflated.txt", std::string(70000, 'z'))
            .AddFile("empty.txt", "")
            .AddFile("last.txt", "last");
        ASSERT_TRUE(zip.Close());
    }
    EXPECT_EQ((Lines{" extracting: stored.bin", " extracting: data/deflated.txt",
                     " extracting: empty.txt", " extracting: last.txt"}),
              Unzip());
    EXPECT_TRUE(result.Extracted()) << platform::ToUtf8(result.problem);
    EXPECT_EQ(binary, ReadHostFile(InDest("stored.bin")));
    EXPECT_EQ(std::string(70000, 'z'), ReadHostFile(InDest("data/deflated.txt")));
    EXPECT_TRUE(HostExists(InDest("empty.txt")));
    EXPECT_EQ("last", ReadHostFile(InDest("last.txt")));
}

// An entry of more than 4 GiB (zeros, deflated to a few MiB), whose sizes exist only in
// zip64 fields. It writes 4 GiB to the disk, so it runs only where the disk has room
// for that with a margin.
TEST_F(UnzipTest, EntryOfMoreThanFourGibibytesIsExtracted) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "4 GiB through the sanitizers takes too long; the release build runs it";
#endif
    const uint64_t size = 4 * kGiB + 4096;
    std::error_code ec;
    const auto space = std::filesystem::space(dir.Path(), ec);
    if (ec || space.available < size + 2 * kGiB)
        GTEST_SKIP() << "not enough free disk space for a 4 GiB entry";
    {
        Zip64Writer zip(Zip());
        zip.AddFile("before.txt", "before")
            .AddZeros("huge.bin", size)
            .AddFile("after.txt", "after");
        ASSERT_TRUE(zip.Close());
    }
    EXPECT_EQ((Lines{" extracting: before.txt", " extracting: huge.bin", " extracting: after.txt"}),
              Unzip());
    EXPECT_TRUE(result.Extracted()) << platform::ToUtf8(result.problem);
    EXPECT_EQ(size, HostFileSize(InDest("huge.bin")));
    EXPECT_EQ("after", ReadHostFile(InDest("after.txt")));
    std::filesystem::remove(InDest("huge.bin"), ec);
}

// The same with the tools operators use, when they are installed: Info-ZIP's zip with
// "-fz" (zip64 fields in every header) and Python's zipfile with force_zip64.
TEST_F(UnzipTest, PackagesOfOtherToolsWithZip64RecordsAreExtracted) {
    const std::string source = dir / "game";
    WriteHostFile(source + "/stepora.exe", std::string(5000, 'e'));
    WriteHostFile(source + "/stepora_Data/level0", "level");
    struct Case {
        const char* name;
        std::string command;
    };
    const Case cases[] = {
        {"zip -fz",
         "cd '" + source + "' && zip -q -r -fz '" + Zip() + "' stepora.exe stepora_Data"},
        {"python zipfile force_zip64",
         "cd '" + source +
             "' && python3 -c \"import zipfile\n"
             "with zipfile.ZipFile('" +
             Zip() +
             "', 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "  for n in ['stepora.exe', 'stepora_Data/level0']:\n"
             "    with z.open(n, 'w', force_zip64=True) as f: f.write(open(n, 'rb').read())\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Zip());
        if (std::system(c.command.c_str()) != 0 || !HostExists(Zip())) {
            std::printf("%s is not available here\n", c.name);
            continue;
        }
        Unzip();
        EXPECT_TRUE(result.Extracted()) << platform::ToUtf8(result.problem);
        EXPECT_EQ(std::string(5000, 'e'), ReadHostFile(InDest("stepora.exe")));
        EXPECT_EQ("level", ReadHostFile(InDest("stepora_Data/level0")));
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());
    }
}
