// Archives that are damaged, truncated, lie about their entries or are no zip at all:
// the report, what stays on disk, and no crash.
#include "platform/Text.h"
#include "tests/archive/UnzipFixture.h"
#include "tests/net/ProcessLog.h"

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

// The call is what matters: it runs during static initialisation, so the log is registered before
// the tests here start. TruncatedArchiveCannotBeOpened reads it back.
const bool g_processLog = RegisterProcessLog();

} // namespace

TEST_F(UnzipTest, DamagedLastEntryLeavesEarlierEntriesExtracted) {
    struct Case {
        bool deflate;
        Lines lines;
        std::wstring problem;
    };
    // Both cases use the same 20004 bytes, so the only difference between them is whether the
    // entry is stored or deflated, and with it the step that notices the damage.
    const std::string body = std::string(20000, 'q') + "tail";
    const Case cases[] = {
        // Stored data is copied whole; the CRC at close tells it is wrong.
        {false,
         {" extracting: first.txt", " extracting: last.bin",
          "error -105 with zipfile in unzCloseCurrentFile"},
         L"damaged entry last.bin (error -105)"},
        // Deflated data breaks the inflate stream while reading.
        {true,
         {" extracting: first.txt", " extracting: last.bin",
          "error -3 with zipfile in unzReadCurrentFile"},
         L"cannot read last.bin (error -3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deflate);
        {
            ZipBuilder zip(Zip());
            zip.AddFile("first.txt", "first").AddFile("last.bin", body, c.deflate);
            // The archive has to be complete on disk before a byte in it is flipped, hence the
            // inner block that closes and destroys the builder first.
            ASSERT_TRUE(zip.Close());
        }
        ASSERT_TRUE(FlipEntryDataByte(Zip(), "last.bin", 3));
        // The name is printed before the data turns out to be bad, so last.bin is listed although
        // it never appears in the destination.
        EXPECT_EQ(c.lines, Unzip());
        EXPECT_EQ("first", ReadHostFile(InDest("first.txt")));
        // A damaged entry is never put in place, and nothing of it is left beside.
        EXPECT_FALSE(HostExists(InDest("last.bin")));
        EXPECT_FALSE(HostExists(InDest("last.bin.varnoq-part")));
        EXPECT_EQ(UnzipOutcome::Damaged, result.outcome);
        EXPECT_EQ(c.problem, result.problem);
        // The cases share one destination. Without emptying it, first.txt from the previous round
        // could satisfy the next one.
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());
    }
}

// Extraction stops at the first bad entry: three.txt is intact but comes later, so it is neither
// listed nor written.
TEST_F(UnzipTest, DamagedEntryEndsTheWalk) {
    {
        ZipBuilder zip(Zip());
        zip.AddFile("one.txt", "1").AddFile("two.bin", std::string(5000, '2'), false);
        zip.AddFile("three.txt", "3");
        ASSERT_TRUE(zip.Close());
    }
    ASSERT_TRUE(FlipEntryDataByte(Zip(), "two.bin"));
    EXPECT_EQ((Lines{" extracting: one.txt", " extracting: two.bin",
                     "error -105 with zipfile in unzCloseCurrentFile"}),
              Unzip());
    EXPECT_FALSE(HostExists(InDest("three.txt")));
}

TEST_F(UnzipTest, EntriesThatLieAboutTheirSizesAreCaught) {
    // 30003 bytes. In the stored case that claims 100, only the first 100 are read, and their CRC
    // does not match the one recorded for the full data.
    const std::string body = std::string(30000, 's') + "end";
    struct Case {
        const char* name;
        bool deflate;
        uint32_t compressed; // 0: as stored
        uint32_t uncompressed;
        std::string report;
    };
    const Case cases[] = {
        // The data ends long before the size it claims: never CRC-checked by the reader.
        {"absurd uncompressed size", true, 0, 0xFFFFFFF0u,
         "error -105 with zipfile in unzCloseCurrentFile"},
        {"smaller uncompressed size", true, 0, 100,
         "error -105 with zipfile in unzCloseCurrentFile"},
        {"stored, smaller size", false, 100, 100, "error -105 with zipfile in unzCloseCurrentFile"},
        {"compressed size beyond the file", false, 0x7FFFFFF0u, 0x7FFFFFF0u,
         "error -1 with zipfile in unzReadCurrentFile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ZipBuilder zip(Zip());
            zip.AddFile("ok.txt", "ok").AddFile("liar.bin", body, c.deflate);
            zip.AddFile("after.txt", "after");
            ASSERT_TRUE(zip.Close());
        }
        // The real compressed size is looked up first, so that a case with compressed 0 can write
        // it back unchanged and lie about the uncompressed size alone.
        auto location = LocateZipEntry(Zip(), "liar.bin");
        ASSERT_TRUE(location);
        ASSERT_TRUE(SetEntryClaimedSizes(Zip(), "liar.bin",
                                         c.compressed ? c.compressed : location->compressedSize,
                                         c.uncompressed));
        const Lines lines = Unzip();
        // Must be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        // Only the last line is compared: the error ends the run, so nothing may be printed after
        // it.
        EXPECT_EQ(c.report, lines.back());
        EXPECT_EQ("ok", ReadHostFile(InDest("ok.txt")));
        EXPECT_FALSE(HostExists(InDest("after.txt")));
        std::filesystem::remove_all(Dest());
        std::filesystem::create_directories(Dest());
    }
}

// An entry minizip cannot read is named with what stops it, and the package is refused
// before anything is written, so the files it would replace stay as they were.
TEST_F(UnzipTest, UnreadableEntryIsNamedWithItsMethodAndNothingIsWritten) {
    struct Case {
        uint16_t method; // 0: leave the stored method
        uint16_t flags;
        std::string report;
    };
    // The encryption flag is reported ahead of the method: the entry with method 99 and flag 1 is
    // called encrypted, not unknown. The last case sets the flag on a plain stored entry and gets
    // the same text.
    const Case cases[] = {
        {9, 0, "cannot extract odd.bin: compression method 9 (Deflate64) is not supported"},
        {12, 0, "cannot extract odd.bin: compression method 12 (BZip2) is not supported"},
        {14, 0, "cannot extract odd.bin: compression method 14 (LZMA) is not supported"},
        {99, 1, "cannot extract odd.bin: encrypted is not supported"},
        {77, 0, "cannot extract odd.bin: compression method 77 (unknown) is not supported"},
        {0, 1, "cannot extract odd.bin: encrypted is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // The text differs from the "ok" in the archive, so an overwrite would show up below.
        WriteHostFile(InDest("ok.txt"), "the installed copy");
        {
            ZipBuilder zip(Zip());
            zip.AddFile("ok.txt", "ok").AddFile("odd.bin", "odd data").AddFile("after.txt", "a");
            ASSERT_TRUE(zip.Close());
        }
        if (c.method) {
            ASSERT_TRUE(SetEntryMethod(Zip(), "odd.bin", c.method));
        }
        if (c.flags) {
            ASSERT_TRUE(SetEntryFlags(Zip(), "odd.bin", c.flags));
        }
        // A single line and no " extracting: ok.txt", although ok.txt comes before odd.bin: the
        // entries are checked before the first one is written. That is also why this loop needs no
        // emptying of the destination.
        EXPECT_EQ(Lines{c.report}, Unzip());
        EXPECT_EQ(UnzipOutcome::Unsupported, result.outcome);
        // The caller gets the same sentence that was printed, as wide text.
        EXPECT_EQ(platform::FromUtf8(c.report), result.problem);
        EXPECT_EQ("the installed copy", ReadHostFile(InDest("ok.txt")));
        EXPECT_FALSE(HostExists(InDest("odd.bin")));
        EXPECT_FALSE(HostExists(InDest("after.txt")));
    }
}

TEST_F(UnzipTest, TruncatedArchiveCannotBeOpened) {
    {
        ZipBuilder zip(Zip());
        zip.AddFile("a.txt", std::string(10000, 'a')).AddFile("b.txt", std::string(10000, 'b'));
        ASSERT_TRUE(zip.Close());
    }
    const uint64_t size = HostFileSize(Zip());
    // The lengths must go down, because each cut works on what the previous one left. A zip end
    // record without a comment takes 22 bytes, so the first cut removes just that much; the last
    // leaves an empty file.
    for (uint64_t keep : {size - 22, size - 30, size / 2, uint64_t{10}, uint64_t{0}}) {
        SCOPED_TRACE(keep);
        ASSERT_TRUE(TruncateHostFile(Zip(), keep));
        EXPECT_EQ(Lines{"open zip file failed"}, Unzip());
        EXPECT_TRUE(Tree(Dest()).empty());
    }
    // The message must reach the process log as well as standard output.
    EXPECT_NE(std::string::npos, ProcessLogContents().find("open zip file failed\n"));
}

TEST_F(UnzipTest, WhatIsNoZipCannotBeOpened) {
    std::string utf16;
    // Puts a zero byte after each character, so the file starts with P, 0, K, 0 and not with the
    // two letters side by side.
    for (char c : std::string("PK not really a zip"))
        utf16 += std::string{c, '\0'};
    std::string binary;
    // Scrambled bytes that are the same on every run. The largest product, 69999 * 7919 =
    // 554322081, still fits in an int.
    for (int i = 0; i < 70000; ++i)
        binary += static_cast<char>((i * 7919) >> 3);
    struct Case {
        const char* name;
        std::string content;
    };
    // The end record is given its length of 22 explicitly; built from the literal alone, the
    // string would stop at the first zero byte.
    const Case cases[] = {
        {"text", "just some text\n"},
        {"UTF-16", utf16},
        {"binary", binary},
        {"end record only, pointing nowhere",
         std::string("PK\x05\x06\0\0\0\0\x05\0\x05\0\xff\xff\0\0\xff\xff\xff\x7f\0\0", 22)},
        {"huge single line", std::string(1 << 20, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(Zip(), c.content);
        EXPECT_EQ(Lines{"open zip file failed"}, Unzip());
    }
    std::filesystem::remove(Zip());
    EXPECT_EQ(Lines{"open zip file failed"}, Unzip()); // missing
    // Here a folder is passed as the archive, which must fail in the same way as a missing file.
    EXPECT_EQ(Lines{"open zip file failed"}, Unzip(dir / "dest"));
    EXPECT_TRUE(Tree(Dest()).empty());
}
