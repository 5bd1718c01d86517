// One pass over the data: the files an extraction writes are digested while written,
// and a later check of them reads nothing again unless the file changed since.
#include "UpdateRunFixture.h"

#include "archive/UnzipToDirectory.h"
#include "platform/Text.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Zip64Writer.h"
#include "tests/support/ZipBuilder.h"
#include "update/digests/DigestRecord.h"
#include "update/digests/ExtractionDigests.h"
#include "update/digests/FileMd5.h"
#include "update/digests/FileSha256.h"
#include "update/lists/InstallCheck.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

using namespace updatetest;

namespace {

std::wstring Windows(const std::string& hostPath) {
    return platform::FromUtf8(hostPath);
}

// The digest, and how many bytes ComputeFileMd5 read to answer it.
std::pair<std::string, uint64_t> DigestAndBytesRead(const std::string& hostPath) {
    const uint64_t before = FileMd5BytesRead();
    std::wstring digest;
    EXPECT_EQ(ComputeFileMd5(Windows(hostPath), digest), FileMd5Result::Computed) << hostPath;
    return {platform::ToUtf8(digest), FileMd5BytesRead() - before};
}

void RewriteInPlace(const std::string& hostPath, const std::string& content) {
    std::FILE* f = std::fopen(hostPath.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

struct PackageCase {
    const char* name;
    bool zip64;
    bool deflate;
};

class ExtractionDigestTest : public ::testing::TestWithParam<PackageCase> {};

TEST_P(ExtractionDigestTest, ExtractedFilesAreNotReadAgainUntilTheyChange) {
    testsupport::TempDir dir;
    const std::string zip = dir / "pkg.zip";
    const std::string dest = dir / "dest";
    std::filesystem::create_directories(dest);
    const std::map<std::string, std::string> files = {
        {"a.bin", testsupport::GeneratedContent(300 * 1024 + 7)},
        {"sub/b.txt", "small text"},
        {"sub/empty", ""}};
    if (GetParam().zip64) {
        testsupport::Zip64Writer writer(zip);
        for (const auto& [name, content] : files)
            writer.AddFile(name, content, GetParam().deflate);
        ASSERT_TRUE(writer.Close());
    } else {
        testsupport::ZipBuilder builder(zip);
        for (const auto& [name, content] : files)
            builder.AddFile(name, content, GetParam().deflate);
        ASSERT_TRUE(builder.Close());
    }

    ExtractionDigests digests;
    ASSERT_TRUE(UnzipToDirectory(Windows(zip), Windows(dest), &digests).Extracted());
    EXPECT_EQ(digests.Recorded(), files.size());

    for (const auto& [name, content] : files) {
        const auto [digest, read] = DigestAndBytesRead(dest + "/" + name);
        EXPECT_EQ(digest, testsupport::Md5Hex(content)) << name;
        EXPECT_EQ(read, 0u) << name;
    }
    // Changed since, with the same size: read again, and its new digest answered.
    const std::string changed = "SMALL TEXT";
    RewriteInPlace(dest + "/sub/b.txt", changed);
    const auto [digest, read] = DigestAndBytesRead(dest + "/sub/b.txt");
    EXPECT_EQ(digest, testsupport::Md5Hex(changed));
    EXPECT_EQ(read, changed.size());
}

INSTANTIATE_TEST_SUITE_P(Packages, ExtractionDigestTest,
                         ::testing::Values(PackageCase{"Deflated", false, true},
                                           PackageCase{"Stored", false, false},
                                           PackageCase{"Zip64Deflated", true, true},
                                           PackageCase{"Zip64Stored", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractionDigest, DamagedEntryOfANameWrittenBeforeIsReadAgain) {
    // The second entry of the same name is damaged: the file left there is not the
    // one whose digest was taken first.
    testsupport::TempDir dir;
    const std::string zip = dir / "pkg.zip";
    const std::string dest = dir / "dest";
    std::filesystem::create_directories(dest);
    const std::string first(4096, 'a');
    const std::string second(4096, 'b');
    {
        testsupport::ZipBuilder builder(zip);
        builder.AddFile("same.bin", first, false).AddFile("same.bin", second, false);
        ASSERT_TRUE(builder.Close());
    }
    // The second entry is stored: its data is the stretch of 'b's in the archive.
    std::string bytes = testsupport::ReadHostFile(zip);
    const size_t at = bytes.find(second);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'c';
    testsupport::WriteHostFile(zip, bytes);
    ExtractionDigests digests;
    EXPECT_FALSE(UnzipToDirectory(Windows(zip), Windows(dest), &digests).Extracted());
    const std::string left = testsupport::ReadHostFile(dest + "/same.bin");
    ASSERT_EQ(left.size(), second.size());
    const auto [digest, read] = DigestAndBytesRead(dest + "/same.bin");
    EXPECT_EQ(digest, testsupport::Md5Hex(left));
    EXPECT_EQ(read, left.size());
}

// Read on one thread and written and digested on the other: on a package of many
// entries with repeated names, every recorded digest is that of the file left in place
// (the last entry of its name), and answers without reading.
TEST(ExtractionDigest, ManyEntriesWithRepeatedNamesAreRecordedAsLeftInPlace) {
    testsupport::TempDir dir;
    const std::string zip = dir / "pkg.zip";
    const std::string dest = dir / "dest";
    std::filesystem::create_directories(dest);
    std::map<std::string, std::string> last;
    size_t entries = 0;
    {
        testsupport::ZipBuilder builder(zip);
        for (int i = 0; i < 300; ++i) {
            const std::string name = "f/" + std::to_string(i % 220);
            std::string content = testsupport::GeneratedContent((i * 7919) % 200000);
            content += "#" + std::to_string(i);
            builder.AddFile(name, content, i % 2 == 0);
            last[name] = content;
            ++entries;
        }
        ASSERT_TRUE(builder.Close());
    }
    ExtractionDigests digests;
    ASSERT_TRUE(UnzipToDirectory(Windows(zip), Windows(dest), &digests).Extracted());
    EXPECT_EQ(digests.Recorded(), entries);
    for (const auto& [name, content] : last) {
        ASSERT_EQ(testsupport::ReadHostFile(dest + "/" + name), content) << name;
        const auto [digest, read] = DigestAndBytesRead(dest + "/" + name);
        EXPECT_EQ(digest, testsupport::Md5Hex(content)) << name;
        EXPECT_EQ(read, 0u) << name;
    }
}

// A failure met while reading (on the reading thread) ends the extraction as a failure
// naming the entry; the file it leaves, whose name an earlier entry had, is not taken
// for that earlier one, and nothing after it is written.
TEST(ExtractionDigest, EntryThatFailsWhileReadIsNotTakenAsGood) {
    for (const bool deflate : {false, true}) {
        SCOPED_TRACE(deflate);
        testsupport::TempDir dir;
        const std::string zip = dir / "pkg.zip";
        const std::string dest = dir / "dest";
        std::filesystem::create_directories(dest);
        const std::string good = testsupport::GeneratedContent(150000) + "good";
        const std::string bad = std::string(150000, 'b') + testsupport::GeneratedContent(90000);
        {
            testsupport::ZipBuilder builder(zip);
            builder.AddFile("same.bin", good, deflate);
            for (int i = 0; i < 40; ++i)
                builder.AddFile("before/" + std::to_string(i),
                                testsupport::GeneratedContent(9000 * i));
            builder.AddFile("same.bin", bad, deflate);
            for (int i = 0; i < 40; ++i)
                builder.AddFile("after/" + std::to_string(i),
                                testsupport::GeneratedContent(9000 * i));
            ASSERT_TRUE(builder.Close());
        }
        const auto location = testsupport::LocateZipEntry(zip, "same.bin");
        ASSERT_TRUE(location);
        std::string bytes = testsupport::ReadHostFile(zip);
        // The second copy's local header is the next one named same.bin; its data follows
        // the name (the builder writes no extra field).
        size_t at = std::string::npos;
        for (size_t p = location->data; p < bytes.size(); ++p)
            if (bytes.compare(p, 4, std::string("PK\x03\x04", 4)) == 0 &&
                bytes.compare(p + 30, 8, "same.bin") == 0) {
                at = p + 30 + 8;
                break;
            }
        ASSERT_NE(at, std::string::npos);
        bytes[at + 20000] = static_cast<char>(bytes[at + 20000] ^ 0x5a);
        testsupport::WriteHostFile(zip, bytes);

        ExtractionDigests digests;
        ::testing::internal::CaptureStdout();
        const UnzipResult result = UnzipToDirectory(Windows(zip), Windows(dest), &digests);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result.outcome, UnzipOutcome::Damaged);
        EXPECT_NE(result.problem.find(L"same.bin"), std::wstring::npos);
        EXPECT_FALSE(testsupport::HostExists(dest + "/after/0"));
        EXPECT_EQ(testsupport::ReadHostFile(dest + "/before/39"),
                  testsupport::GeneratedContent(9000 * 39));
        // The damaged copy was never put in place: the earlier one stays, and is read
        // again, as its record went with the entry that failed.
        const std::string left = testsupport::ReadHostFile(dest + "/same.bin");
        EXPECT_EQ(left, good);
        const auto [digest, read] = DigestAndBytesRead(dest + "/same.bin");
        EXPECT_EQ(digest, testsupport::Md5Hex(left));
        EXPECT_EQ(read, left.size());
    }
}

// A signed release's files are digested with SHA-256 while written: the check against
// the signed list reads none of them again, a file changed since is read, and a file whose
// later entry failed is not taken for the earlier one.
TEST(ExtractionDigest, Sha256OfSignedFilesIsTakenWhileWritten) {
    testsupport::TempDir dir;
    const std::string zip = dir / "pkg.zip";
    const std::string dest = dir / "dest";
    std::filesystem::create_directories(dest);
    const std::string big = testsupport::GeneratedContent(700 * 1024 + 5);
    const std::string small = "small text";
    const std::string firstCopy(6000, 'a');
    {
        testsupport::ZipBuilder builder(zip);
        builder.AddFile("big.bin", big).AddFile("sub/small.txt", small, false);
        builder.AddFile("same.bin", firstCopy, false)
            .AddFile("same.bin", std::string(6000, 'b'), false);
        ASSERT_TRUE(builder.Close());
    }
    // Damage the second copy of same.bin (stored: its data is the run of 'b's).
    std::string bytes = testsupport::ReadHostFile(zip);
    const size_t at = bytes.find(std::string(6000, 'b'));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3000] = 'c';
    testsupport::WriteHostFile(zip, bytes);

    ExtractionDigests digests(ExtractionDigests::Kind::Sha256);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(UnzipToDirectory(Windows(zip), Windows(dest), &digests).Extracted());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(digests.Recorded(), 3u); // big.bin, small.txt, the first same.bin
    struct Case {
        const char* path;
        std::string signedContent;
        bool matches;
        uint64_t read;
    };
    std::string otherBig = big;
    otherBig[100] = static_cast<char>(otherBig[100] ^ 1);
    const Case cases[] = {
        {"big.bin", big, true, 0},
        {"sub/small.txt", small, true, 0},
        {"big.bin", otherBig, false, 0},  // another digest of the same size
        {"big.bin", big + "x", false, 0}, // another size: not even looked at
        // The damaged copy never replaced the first one, which is read again.
        {"same.bin", firstCopy, true, 6000},
        {"same.bin", std::string(6000, 'b'), false, 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const uint64_t before = FileSha256BytesRead();
        EXPECT_EQ(
            FileMatchesSignedDigest(Windows(dest + "/" + c.path), SignedDigestOf(c.signedContent)),
            c.matches);
        EXPECT_EQ(FileSha256BytesRead() - before, c.read);
    }
    // Changed since, with its size kept: read again and no longer matching.
    RewriteInPlace(dest + "/sub/small.txt", "SMALL TEXT");
    const uint64_t before = FileSha256BytesRead();
    EXPECT_FALSE(FileMatchesSignedDigest(Windows(dest + "/sub/small.txt"), SignedDigestOf(small)));
    EXPECT_EQ(FileSha256BytesRead() - before, small.size());
}

// A check asks for the stamp first only of paths a digest was recorded under; a digest
// recorded under one path still answers a check of the same file under another, from
// the stamp of the opened file, and a file with no digest is read.
TEST(RecordedDigest, AnswersTheFileUnderAnyPathAndReadsTheOthers) {
    testsupport::TempDir dir;
    const std::string content(5000, 'x');
    testsupport::WriteHostFile(dir / "Data.bin", content);
    testsupport::WriteHostFile(dir / "other.bin", content);
    const std::string hex = testsupport::Md5Hex(content);
    uint8_t digest[platform::kMd5DigestSize];
    for (size_t i = 0; i < sizeof digest; ++i)
        digest[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    ASSERT_TRUE(RecordWrittenMd5(Windows(dir / "Data.bin"), digest));
    for (const std::string& path :
         {dir / "Data.bin", dir.Path() + "/./Data.bin",
          dir.Path() + "/../" + std::filesystem::path(dir.Path()).filename().string() +
              "/Data.bin"}) {
        const auto [taken, read] = DigestAndBytesRead(path);
        EXPECT_EQ(taken, hex) << path;
        EXPECT_EQ(read, 0u) << path;
    }
    const auto [taken, read] = DigestAndBytesRead(dir / "other.bin");
    EXPECT_EQ(taken, hex);
    EXPECT_EQ(read, content.size());
    ForgetAllRecordedMd5();
}

class OnePassRunTest : public UpdateRunFixture {};

TEST_F(OnePassRunTest, FullInstallChecksWhatItUnpackedWithoutReadingItAgain) {
    GameRelease release;
    release.files = {{"stepora.exe", testsupport::GeneratedContent(200 * 1024)},
                     {"stepora_Data\\level0", testsupport::GeneratedContent(500 * 1024 + 3)},
                     {"stepora_Data\\sub\\level1", "level one"}};
    Publish(release);

    const uint64_t before = FileMd5BytesRead();
    RunUpdate();
    // The manifest and the list are digested by reading them; the game files are not.
    EXPECT_LT(FileMd5BytesRead() - before, 4096u);
    ASSERT_TRUE(Installed("stepora_Data\\level0"));

    // The program's own check afterwards reads nothing either.
    const uint64_t beforeCheck = FileMd5BytesRead();
    const InstallCheckResult check = CheckInstalledLaunchFiles(L"D:\\tovr\\");
    EXPECT_TRUE(check.Complete());
    EXPECT_EQ(FileMd5BytesRead() - beforeCheck, 0u);

    // A file changed after the run, with its size kept, is read again and fails.
    RewriteInPlace(InstallHost("stepora_Data/sub/level1"), "LEVEL ONE");
    const uint64_t beforeSecond = FileMd5BytesRead();
    const InstallCheckResult second = CheckInstalledLaunchFiles(L"D:\\tovr\\");
    EXPECT_EQ(second.failedPaths, std::vector<std::wstring>{L"stepora_Data\\sub\\level1"});
    EXPECT_EQ(FileMd5BytesRead() - beforeSecond, 9u);
}

} // namespace
