// The manifest's decision: what counts as changed against the installed copy, the
// numbers, and the base address of later downloads.
#include "UpdateRunFixture.h"
#include "UpdateWorkflowAccess.h"

#include "platform/Files.h"
#include "platform/Text.h"
#include "sys/Log.h"
#include "update/manifest/ManifestInteger.h"
#include "update/records/RunTempNames.h"

#include <filesystem>
#include <limits>
#include <optional>
#include <regex>

using namespace updatetest;

namespace {

// The expected values follow one rule: launchFull, mainClientChanged and needLaunchMd5 are set
// when mainmini, mainclient and launchmd5, respectively, are among the changed keys.
struct ManifestCase {
    const char* name;
    std::optional<std::string> served;    // nullopt: 404
    std::optional<std::string> installed; // nullopt: no installed copy
    bool launchFull, mainClientChanged, needLaunchMd5;
    int32_t mainMini, fileSize;
    std::wstring cdn;
    std::vector<std::wstring> changedKeys;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ManifestCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ManifestCase& c, std::ostream* os) {
    *os << c.name;
}

class VersionManifestTest : public UpdateRunFixture,
                            public ::testing::WithParamInterface<ManifestCase> {};

// The cdn value contains colons itself, so a line has to be split at its first colon for the
// address to survive.
const char* const kFull = "mainmini:3\nmainclient:a\nlaunchmd5:b\nfilesize:5\ncdn:http://h:81/x/\n";

TEST_P(VersionManifestTest, DecidesFromTheChangedEntries) {
    const ManifestCase& c = GetParam();
    // ReadVersionManifest is called on its own here, outside a full run, so the test creates the
    // installation folder and sets InstallDir itself.
    std::filesystem::create_directories(InstallHost());
    // With nothing published the host has no version.txt, which gives the 404 case.
    if (c.served)
        PublishManifestBytes(*c.served);
    if (c.installed)
        WriteInstalled("version.txt", *c.installed);
    UpdateWorkflow workflow(m_config);
    UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";

    const VersionInfo ver = workflow.ReadVersionManifest();

    EXPECT_EQ(ver.launchFull, c.launchFull);
    EXPECT_EQ(ver.mainClientChanged, c.mainClientChanged);
    EXPECT_EQ(ver.needLaunchMd5, c.needLaunchMd5);
    EXPECT_EQ(ver.mainMini, c.mainMini);
    EXPECT_EQ(ver.fileSize, c.fileSize);
    EXPECT_EQ(ver.cdn, c.cdn);
    // The result is checked in the returned value and in the workflow's own state, since later
    // downloads start from the stored address. Without a cdn line both are empty.
    EXPECT_EQ(UpdateWorkflowTest::ResourceHost(workflow), c.cdn);
    EXPECT_EQ(UpdateWorkflowTest::Ver(workflow).mainMini, c.mainMini);
    EXPECT_EQ(UpdateWorkflowTest::Ver(workflow).cdn, c.cdn);
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : UpdateWorkflowTest::ChangedEntries(workflow))
        keys.push_back(key);
    // The order counts too: keys come sorted by character code, so "MainMini" stands before
    // "mainmini ".
    EXPECT_EQ(keys, c.changedKeys);
    // The installed copy is never written here.
    if (c.installed) {
        EXPECT_EQ(InstalledFile("version.txt"), *c.installed);
    }
}

// Values are compared as text and only then read as numbers, so "ABC" against "abc" is a change,
// and "abc" for mainmini is a change that still reads as 0. A key found only in the installed copy
// is no change. With no answer from the host the numbers stay 0 even though the installed copy
// says 3: it does not serve as a fallback.
const ManifestCase kManifestCases[] = {
    {"FirstInstall",
     kFull,
     std::nullopt,
     true,
     true,
     true,
     3,
     5,
     L"http://h:81/x/",
     {L"cdn", L"filesize", L"launchmd5", L"mainclient", L"mainmini"}},
    {"IdenticalToInstalled", kFull, kFull, false, false, false, 3, 5, L"http://h:81/x/", {}},
    {"KeyOnlyInInstalledCopy",
     "mainmini:3\n",
     "mainmini:3\nold:1\n",
     false,
     false,
     false,
     3,
     0,
     L"",
     {}},
    {"OtherSpellingsAreOtherKeys",
     "MainMini:4\nmainmini :4\nmainmini:3\n",
     "mainmini:3\n",
     false,
     false,
     false,
     3,
     0,
     L"",
     {L"MainMini", L"mainmini "}},
    {"OnlyListVersionChanged",
     "mainmini:3\nlaunchmd5:c\n",
     "mainmini:3\nlaunchmd5:b\n",
     false,
     false,
     true,
     3,
     0,
     L"",
     {L"launchmd5"}},
    {"DigitsThenLetters",
     "mainmini:12abc\nfilesize: -40k\n",
     "mainmini:12abc\nfilesize: -40k\n",
     false,
     false,
     false,
     12,
     -40,
     L"",
     {}},
    {"LettersGiveZero",
     "mainmini:abc\nfilesize:\n",
     std::nullopt,
     true,
     false,
     false,
     0,
     0,
     L"",
     {L"filesize", L"mainmini"}},
    {"BeyondTheRangeIsClamped",
     "mainmini:99999999999\nfilesize:-99999999999\n",
     std::nullopt,
     true,
     false,
     false,
     std::numeric_limits<int32_t>::max(),
     std::numeric_limits<int32_t>::min(),
     L"",
     {L"filesize", L"mainmini"}},
    {"LaterLineWins",
     "mainmini:1\nmainmini:2\n",
     "mainmini:1\n",
     true,
     false,
     false,
     2,
     0,
     L"",
     {L"mainmini"}},
    {"ValueDiffersInCaseOnly",
     "mainclient:ABC\n",
     "mainclient:abc\n",
     false,
     true,
     false,
     0,
     0,
     L"",
     {L"mainclient"}},
    {"Unreachable", std::nullopt, kFull, false, false, false, 0, 0, L"", {}},
};

// GoogleTest builds the test names from these, so each must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Manifests, VersionManifestTest, ::testing::ValuesIn(kManifestCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ManifestRequestTest : public UpdateRunFixture {};

TEST_F(ManifestRequestTest, AsksWithATimeQueryAndKeepsTheDownloadedCopy) {
    PublishManifestBytes(kFull);
    UpdateWorkflow workflow(m_config);
    UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";
    workflow.ReadVersionManifest();
    const auto requests = m_server.Requests();
    // ASSERT, because the next check indexes the first request.
    ASSERT_EQ(requests.size(), 1u);
    // The time differs from run to run, so only its form is checked; regex_match has to cover the
    // whole target, query included.
    EXPECT_TRUE(std::regex_match(requests[0].target, std::regex("/version\\.txt\\?v=-?[0-9]+")))
        << requests[0].target;
    EXPECT_EQ(testsupport::ReadHostFile(TempHost("version.txt")), kFull);
}

// A copy left in TMP that cannot be written over (read-only, or another user's in a shared
// TMP) is not what the host answered: the run goes on as without a manifest.
TEST_F(ManifestRequestTest, StaleCopyThatCannotBeReplacedIsNotTaken) {
    // These values differ from those in the stale copy, so a wrong choice shows: 9 would mean the
    // served manifest, 3 the stale one, and 0 means neither was taken.
    PublishManifestBytes("mainmini:9\nmainclient:new\nlaunchmd5:new\nfilesize:1\n");
    testsupport::WriteHostFile(TempHost("version.txt"), kFull);
    ASSERT_TRUE(platform::SetFileReadOnly(RunTempPath(L"D:\\tovr\\", L"version.txt"), true));
    UpdateWorkflow workflow(m_config);
    UpdateWorkflowTest::InstallDir(workflow) = L"D:\\tovr\\";

    const VersionInfo ver = workflow.ReadVersionManifest();

    EXPECT_EQ(0, ver.mainMini);
    EXPECT_EQ(L"", ver.cdn);
    // There is no installed copy, so a manifest taken from either source would have set these
    // flags.
    EXPECT_FALSE(ver.launchFull || ver.mainClientChanged || ver.needLaunchMd5);
    // The unchanged stale text proves that the read-only file really did block the download's
    // copy.
    EXPECT_EQ(testsupport::ReadHostFile(TempHost("version.txt")), kFull);
}

struct IntegerCase {
    const wchar_t* text;
    int32_t value;
};

class ManifestIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ManifestIntegerTest, ReadsAsWcstolWithBase10) {
    EXPECT_EQ(ParseManifestInteger(GetParam().text), GetParam().value);
}

// Leading white space and one sign are skipped, and reading stops at the first character that is
// no digit: "0x10" gives 0, and so does "- 5", where a space follows the sign. Values out of range
// clamp to the nearest limit, so 2147483648 gives 2147483647. Length alone is no overflow, as the
// many zeros before 15 show. A no-break space is not skipped. Its literal is split in two because
// the hex escape would otherwise take the 5 as one more digit.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ManifestIntegerTest,
    ::testing::Values(IntegerCase{L"42", 42}, IntegerCase{L"  \t\r\n7", 7}, IntegerCase{L"+9", 9},
                      IntegerCase{L"-3", -3}, IntegerCase{L"12abc", 12}, IntegerCase{L"abc", 0},
                      IntegerCase{L"", 0}, IntegerCase{L"-", 0}, IntegerCase{L"- 5", 0},
                      IntegerCase{L"2147483647", 2147483647},
                      IntegerCase{L"2147483648", std::numeric_limits<int32_t>::max()},
                      IntegerCase{L"-2147483648", std::numeric_limits<int32_t>::min()},
                      IntegerCase{L"-2147483649", std::numeric_limits<int32_t>::min()},
                      IntegerCase{L"000000000000000000000000000000015", 15},
                      IntegerCase{L"99999999999999999999999999999999999999", 2147483647},
                      IntegerCase{L"\x00A0"
                                  L"5",
                                  0},
                      IntegerCase{L"0x10", 0}));

} // namespace
