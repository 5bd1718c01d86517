// The per-file record as a file format: what is read as known, and what makes the whole
// record count as damaged (so that every file is checked), garbage included.
#include "update/records/FileRecord.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Stands for the digest of the launch list a record belongs to. The AnotherList case writes a
// different one in its header, and the whole record is then refused.
const std::string kList = "0123456789abcdef0123456789abcdef";
// The MD5 of empty content, which agrees with the size of 0 in kStamp.
const std::string kMd5 = "d41d8cd98f00b204e9800998ecf8427e";
// The field order here is not that of a record line: the line puts the size and the two times
// first and ends with 7:42, the pair that opens this initializer.
const platform::FileStamp kStamp{7, 42, 0, 1799084029346974022, 1799084029348601001};

std::string Header(const std::string& list = kList) {
    return "\\varnoq-files:1\n\\list:" + list + "\n";
}

struct RecordCase {
    const char* name;
    std::string bytes;
    FileRecordRead read;
    bool knowsA; // a.bin with kStamp and kMd5
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure instead of dumping the struct's bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

// Path, digest, size, two times, then the pair 7:42. The cases below each bend one part of this
// shape.
const std::string kLineA = "a.bin:" + kMd5 + ":0:1799084029346974022:1799084029348601001:7:42\n";

// Read with knowsA false means the record is sound but does not vouch for a.bin: in
// LaterLineOfAPathCounts the second line's times of 1 replace the ones kStamp has. NumberTooLong
// has 20 digits, more than a signed 64-bit number holds. Garbage passes its length of 12 because
// the text starts with a zero byte, where a plain literal would end.
const RecordCase kCases[] = {
    {"Whole", Header() + kLineA, FileRecordRead::Read, true},
    {"CrLfLines",
     "\\varnoq-files:1\r\n\\list:" + kList + "\r\n" + kLineA.substr(0, kLineA.size() - 1) + "\r\n",
     FileRecordRead::Read, true},
    {"LaterLineOfAPathCounts", Header() + kLineA + "a.bin:" + kMd5 + ":0:1:1:7:42\n",
     FileRecordRead::Read, false},
    {"Empty", "", FileRecordRead::Damaged, false},
    {"OnlyTheHeader", Header(), FileRecordRead::Read, false},
    {"AnotherList", Header("ffffffffffffffffffffffffffffffff") + kLineA, FileRecordRead::Damaged,
     false},
    {"NoFormatLine", "\\list:" + kList + "\n" + kLineA, FileRecordRead::Damaged, false},
    {"OtherFormat", "\\varnoq-files:2\n\\list:" + kList + "\n" + kLineA, FileRecordRead::Damaged,
     false},
    {"ShortDigest", Header() + "a.bin:d41d8cd98f:0:1:1:7:42\n", FileRecordRead::Damaged, false},
    {"FieldMissing", Header() + "a.bin:" + kMd5 + ":0:1:1:7\n", FileRecordRead::Damaged, false},
    {"FieldTooMany", Header() + "a.bin:" + kMd5 + ":0:1:1:7:42:9\n", FileRecordRead::Damaged,
     false},
    {"NegativeSize", Header() + "a.bin:" + kMd5 + ":-1:1:1:7:42\n", FileRecordRead::Damaged, false},
    {"NumberTooLong", Header() + "a.bin:" + kMd5 + ":0:12345678901234567890:1:7:42\n",
     FileRecordRead::Damaged, false},
    {"RootedPath", Header() + "\\a.bin:" + kMd5 + ":0:1:1:7:42\n", FileRecordRead::Damaged, false},
    {"Garbage", std::string("\0\xff\xfe\x01:\n\n::::\n", 12), FileRecordRead::Damaged, false},
};

class FileRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(FileRecordTest, ReadsOnlyAWholePlausibleRecordOfThisList) {
    const RecordCase& c = GetParam();
    testsupport::TempDir dir;
    const std::wstring installDir = platform::FromHostPath(dir.Path()) + L"\\";
    {
        // Binary mode keeps the line ends as the case spells them, and closing the file flushes it
        // before the reader opens it.
        FILE* f = std::fopen((dir / "varnoq-files.txt").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
    }
    KnownFiles known;
    EXPECT_EQ(ReadFileRecord(installDir, platform::FromUtf8(kList), known), c.read);
    if (c.read != FileRecordRead::Read) {
        // One bad line discards the good ones too, so a damaged record leaves no file known.
        EXPECT_EQ(known.Size(), 0u);
    }
    // Asked after a refusal as well, where the answer has to be no.
    EXPECT_EQ(known.Matches(L"a.bin", kStamp, platform::FromUtf8(kMd5)), c.knowsA);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRecordTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRecord, MissingRecordIsToldApartAndWrittenRecordReadsBack) {
    testsupport::TempDir dir;
    const std::wstring installDir = platform::FromHostPath(dir.Path()) + L"\\";
    KnownFiles known;
    EXPECT_EQ(ReadFileRecord(installDir, platform::FromUtf8(kList), known),
              FileRecordRead::Missing);

    // The caller's function is handed a writer and passes on its result, so a failed write can
    // reach WriteFileRecord.
    ASSERT_TRUE(WriteFileRecord(installDir, platform::FromUtf8(kList), [](const auto& write) {
        return write(FileRecordLine(L"b\\c d.bin", platform::FromUtf8(kMd5), kStamp));
    }));
    EXPECT_EQ(ReadFileRecord(installDir, platform::FromUtf8(kList), known), FileRecordRead::Read);
    // The path has a folder and a space, and both must survive the round trip.
    EXPECT_TRUE(known.Matches(L"b\\c d.bin", kStamp, platform::FromUtf8(kMd5)));
    // Another stamp, another digest, another path: not vouched for.
    platform::FileStamp touched = kStamp;
    // The smallest possible change of the time is enough to lose the match.
    touched.modifiedNs += 1;
    EXPECT_FALSE(known.Matches(L"b\\c d.bin", touched, platform::FromUtf8(kMd5)));
    EXPECT_FALSE(known.Matches(L"b\\c d.bin", kStamp, L"00000000000000000000000000000000"));
    EXPECT_FALSE(known.Matches(L"b\\c.bin", kStamp, platform::FromUtf8(kMd5)));
    // Nothing is left beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "varnoq-files.txt.new"));
}

} // namespace
