// Extraction of well-formed archives: folders, nesting, overwriting, reports.
#include "tests/archive/UnzipFixture.h"
#include "tests/net/ProcessLog.h"
#include "tests/support/HttpServer.h"

#include "platform/Text.h"

using namespace testsupport;
using Lines = std::vector<std::string>;

namespace {

// The call in the initialiser runs during static initialisation, before main starts the tests;
// ReportsAlsoGoToTheLog later reads what ProcessLogContents returns.
const bool g_processLog = RegisterProcessLog();

} // namespace

TEST_F(UnzipTest, ExtractsFilesAndFoldersInArchiveOrder) {
    // The length 5 is spelled out because the literal starts with a NUL: built from the bare
    // literal, the string would be empty. The NUL, the 0xFF and the CR LF pair would expose
    // text-mode or C-string handling of the content.
    const std::string binary("\0\x01\xff\r\n", 5);
    ZipBuilder zip(Zip());
    // The folder is added as "data" without a separator, yet the report expected below reads
    // "data/".
    zip.AddFolder("data")
        .AddFile("data/stored.bin", binary, false)
        .AddFile("data/deflated.txt", std::string(50000, 'z'))
        .AddFile("empty.txt", "")
        .AddFile("top.txt", "top");
    ASSERT_TRUE(zip.Close());

    // Unzip() also fills the fixture's result, which the last two checks of this test read. The
    // expected lines follow the order in which the entries were added, and the extracting lines
    // begin with a space.
    EXPECT_EQ(
        (Lines{"creating directory: data/", " extracting: data/stored.bin",
               " extracting: data/deflated.txt", " extracting: empty.txt", " extracting: top.txt"}),
        Unzip());
    EXPECT_EQ(binary, ReadHostFile(InDest("data/stored.bin")));
    EXPECT_EQ(std::string(50000, 'z'), ReadHostFile(InDest("data/deflated.txt")));
    // Existence is asserted on its own, so that the comparison with an empty string is not the
    // only evidence that a zero-length entry produced a file.
    EXPECT_TRUE(HostExists(InDest("empty.txt")));
    EXPECT_EQ("", ReadHostFile(InDest("empty.txt")));
    EXPECT_EQ("top", ReadHostFile(InDest("top.txt")));
    EXPECT_TRUE(result.Extracted());
    EXPECT_EQ(L"", result.problem);
}

TEST_F(UnzipTest, NestedEntryWithoutFolderEntriesGetsItsFolders) {
    ZipBuilder zip(Zip());
    zip.AddFile("a/b/c.txt", "c").AddFile("x\\y\\z.txt", "z"); // both separators
    ASSERT_TRUE(zip.Close());
    // Folders that are only implied by a file's path get no "creating directory" line. The report
    // repeats the entry name as stored, backslashes included, while the file itself is found under
    // x/y on the disk.
    EXPECT_EQ((Lines{" extracting: a/b/c.txt", " extracting: x\\y\\z.txt"}), Unzip());
    EXPECT_EQ("c", ReadHostFile(InDest("a/b/c.txt")));
    EXPECT_EQ("z", ReadHostFile(InDest("x/y/z.txt")));
}

TEST_F(UnzipTest, LoneFolderEntryCreatesTheFolder) {
    ZipBuilder zip(Zip());
    // One name ends in a slash and the other in a backslash. Both must be taken as folders, and
    // the report echoes the separator each one came with.
    zip.AddFolder("data/").AddFolder("deep/er/est\\");
    ASSERT_TRUE(zip.Close());
    EXPECT_EQ((Lines{"creating directory: data/", "creating directory: deep/er/est\\"}), Unzip());
    EXPECT_TRUE(std::filesystem::is_directory(InDest("data")));
    EXPECT_TRUE(std::filesystem::is_directory(InDest("deep/er/est")));
    // Tree lists everything below the destination, so this exact comparison covers the parents
    // "deep" and "deep/er", which have no entry of their own, and also fails on any stray file or
    // folder.
    EXPECT_EQ((std::vector<std::string>{"data", "deep", "deep/er", "deep/er/est"}), Tree(Dest()));
}

TEST_F(UnzipTest, OverwritesExistingFilesAndFolders) {
    // The old content is 100000 bytes and the new one 3, so a file that was overwritten without
    // being truncated would keep a long tail of "o" and fail the comparison below.
    WriteHostFile(InDest("game.exe"), std::string(100000, 'o'));
    std::filesystem::create_directories(InDest("data"));
    ZipBuilder zip(Zip());
    zip.AddFolder("data/").AddFile("game.exe", "new");
    ASSERT_TRUE(zip.Close());
    // The folder existed before the run and is still reported as created; an existing folder is no
    // error.
    EXPECT_EQ((Lines{"creating directory: data/", " extracting: game.exe"}), Unzip());
    EXPECT_EQ("new", ReadHostFile(InDest("game.exe")));
}

TEST_F(UnzipTest, ReadOnlyFileIsReportedAndTheNextEntryExtracted) {
    WriteHostFile(InDest("locked.dll"), "old");
    // Read-only makes opening the file for writing fail. The entry then yields an error line in
    // place of its extracting line, and the old content has to survive.
    ASSERT_TRUE(platform::SetFileReadOnly(platform::FromHostPath(InDest("locked.dll")), true));
    ZipBuilder zip(Zip());
    zip.AddFile("locked.dll", "new").AddFile("next.txt", "next");
    ASSERT_TRUE(zip.Close());
    EXPECT_EQ((Lines{"error opening locked.dll", " extracting: next.txt"}), Unzip());
    EXPECT_EQ("old", ReadHostFile(InDest("locked.dll")));
    EXPECT_EQ("next", ReadHostFile(InDest("next.txt")));
}

TEST_F(UnzipTest, FileWhereAFolderIsNeededIsReportedAndTheWalkGoesOn) {
    ZipBuilder zip(Zip());
    // The order of the entries matters: "a" is first extracted as a plain file, so "a/b.txt" then
    // needs a folder where that file stands. This one entry gives two error lines, first for the
    // folder and then for the open, before the walk reaches "c.txt".
    zip.AddFile("a", "plain file").AddFile("a/b.txt", "b").AddFile("c.txt", "c");
    ASSERT_TRUE(zip.Close());
    EXPECT_EQ((Lines{" extracting: a", "couldn't create directory a", "error opening a/b.txt",
                     " extracting: c.txt"}),
              Unzip());
    EXPECT_EQ("plain file", ReadHostFile(InDest("a")));
    EXPECT_EQ("c", ReadHostFile(InDest("c.txt")));
}

TEST_F(UnzipTest, NamesOfAnyLengthAreExtractedInFull) {
    // 300 bytes in all; every part stays within the host's 255-byte limit.
    const std::string name =
        std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(98, 'c');
    // 100 + 1 + 100 + 1 + 98 = 300, counting the two slashes. The check keeps the test meaningful
    // if the parts are edited.
    ASSERT_EQ(300u, name.size());
    ZipBuilder zip(Zip());
    zip.AddFile(name, "long");
    ASSERT_TRUE(zip.Close());
    EXPECT_EQ((Lines{" extracting: " + name}), Unzip());
    EXPECT_EQ("long", ReadHostFile(InDest(name)));
}

TEST_F(UnzipTest, NonAsciiNamesKeepTheirSpelling) {
    ZipBuilder zip(Zip());
    zip.AddFile("\xE5\x9C\xB0\xE5\x9B\xBE/\xE5\x9C\xB0.dat", "map"); // 地图/地.dat
    ASSERT_TRUE(zip.Close());
    // The printed lines are ignored here; what counts is that the file can be found under the same
    // UTF-8 bytes.
    Unzip();
    EXPECT_EQ("map", ReadHostFile(InDest("\xE5\x9C\xB0\xE5\x9B\xBE/\xE5\x9C\xB0.dat")));
}

TEST_F(UnzipTest, LargeEntryIsCopiedInPieces) {
    // 8388608 + 123 = 8388731 bytes. The number is odd, so copying through a buffer of any even
    // size ends with a short last piece, which must be written at its real length.
    const uint64_t size = (8 << 20) + 123;
    ZipBuilder zip(Zip());
    zip.AddGeneratedFile("big.pak", size);
    ASSERT_TRUE(zip.Close());
    EXPECT_EQ((Lines{" extracting: big.pak"}), Unzip());
    // A plain == inside EXPECT_TRUE keeps a mismatch from printing two strings of 8 MiB.
    EXPECT_TRUE(ReadHostFile(InDest("big.pak")) == GeneratedContent(size));
}

TEST_F(UnzipTest, EmptyArchiveExtractsNothing) {
    {
        ZipBuilder zip(Zip());
        ASSERT_TRUE(zip.Close());
    }
    // minizip looks for the end record only after the first byte, so a bare 22-byte empty
    // archive does not open; behind a few bytes of stub it opens and holds no entry.
    EXPECT_EQ(Lines{"open zip file failed"}, Unzip());
    // The argument is read in full before WriteHostFile runs, so the archive can be rewritten in
    // place with the stub in front.
    WriteHostFile(Zip(), "stub" + ReadHostFile(Zip()));
    // No line at all is what tells an archive that opened without entries from one that failed to
    // open, as in the first call.
    EXPECT_EQ(Lines{}, Unzip());
    EXPECT_TRUE(Tree(Dest()).empty());
}

TEST_F(UnzipTest, MissingDestinationExtractsNothing) {
    ZipBuilder zip(Zip());
    zip.AddFile("a.txt", "a");
    ASSERT_TRUE(zip.Close());
    // Unzip() turns only empty arguments into the fixture's folders, so this path reaches
    // UnzipToDirectory as given. SetUp creates "dest" but not this folder.
    EXPECT_EQ(Lines{}, Unzip(Zip(), dir / "no-such-folder"));
    EXPECT_FALSE(HostExists(dir / "no-such-folder"));
    // The entry must not land in the parent of the missing folder either.
    EXPECT_FALSE(HostExists(dir / "a.txt"));
}

TEST_F(UnzipTest, RelativeArchiveAndDestinationAreTakenFromTheCurrentFolder) {
    ZipBuilder zip(Zip());
    zip.AddFile("r.txt", "r");
    ASSERT_TRUE(zip.Close());
    std::wstring saved;
    ASSERT_TRUE(platform::GetCurrentDirectory(saved));
    // The current folder belongs to the whole process, so it is saved first and put back below.
    // UnzipToDirectory is called directly because the relative names themselves are under test.
    ASSERT_TRUE(platform::SetCurrentDirectory(platform::FromHostPath(dir.Path())));
    ::testing::internal::CaptureStdout();
    UnzipToDirectory(L"package.zip", L"dest");
    ::testing::internal::GetCapturedStdout();
    // The folder is read before the saved one is restored; the other way round, the comparison
    // could not show whether the extraction had changed it.
    std::wstring after;
    platform::GetCurrentDirectory(after);
    platform::SetCurrentDirectory(saved);
    EXPECT_EQ(platform::FromHostPath(dir.Path()), after);
    EXPECT_EQ("r", ReadHostFile(InDest("r.txt")));
}

// A user name beyond ASCII ("José", "数据") in the temporary or install folder: the
// archive opens there and its files land there (on Windows the name must not pass
// through the ANSI code page).
TEST_F(UnzipTest, ArchiveAndDestinationInFoldersNamedBeyondAscii) {
    ZipBuilder zip(Zip());
    zip.AddFolder("data/").AddFile("data/a.txt", "a").AddFile("b.txt", std::string(20000, 'b'));
    ASSERT_TRUE(zip.Close());
    for (const std::string folder : {"Jos\xc3\xa9", "\xe6\x95\xb0\xe6\x8d\xae"}) {
        SCOPED_TRACE(folder);
        const std::string zipHost = dir / (folder + "/package.zip");
        const std::string destHost = dir / (folder + "/game");
        WriteHostFile(zipHost, ReadHostFile(Zip()));
        // Besides planting a file that must survive, this write brings the destination folder into
        // being. Nothing else here creates it, and extraction into a missing folder does nothing.
        WriteHostFile(destHost + "/old.txt", "old");
        // Comparing the copy first means that a later failure points at the extraction, not at the
        // copying.
        ASSERT_EQ(ReadHostFile(Zip()), ReadHostFile(zipHost));
        EXPECT_EQ(
            (Lines{"creating directory: data/", " extracting: data/a.txt", " extracting: b.txt"}),
            Unzip(zipHost, destHost));
        EXPECT_TRUE(result.Extracted()) << platform::ToUtf8(result.problem);
        EXPECT_EQ("a", ReadHostFile(destHost + "/data/a.txt"));
        EXPECT_EQ(std::string(20000, 'b'), ReadHostFile(destHost + "/b.txt"));
        EXPECT_EQ("old", ReadHostFile(destHost + "/old.txt"));
    }
}

TEST_F(UnzipTest, ReportsAlsoGoToTheLog) {
    ZipBuilder zip(Zip());
    zip.AddFolder("logged/").AddFile("logged/x.txt", "x");
    ASSERT_TRUE(zip.Close());
    Unzip();
    const std::string log = ProcessLogContents();
    // The "logged/" names occur in no other test of this file, so lines that other tests may have
    // left in the log cannot satisfy these searches.
    EXPECT_NE(std::string::npos, log.find("creating directory: logged/\n")) << log;
    EXPECT_NE(std::string::npos, log.find(" extracting: logged/x.txt\n")) << log;
    // The log line must end with one line end; a second would leave a blank line after each
    // report.
    EXPECT_EQ(std::string::npos, log.find(" extracting: logged/x.txt\n\n")) << log;
}
