// A package that arrives whole but cannot be unpacked here (it does not fit, an entry
// cannot be read, it is no archive) fails the run before the cleaning steps delete
// anything of the installed game.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "tests/support/ZipBuilder.h"
#include "update/UpdateWorkflow.h"

using namespace updatetest;

namespace {

enum class Fault { DoesNotFit, UnreadableEntry, NotAnArchive };

struct SurveyCase {
    const char* name;
    Fault fault;
    const wchar_t* reason; // part of the failure reason
};

void PrintTo(const SurveyCase& c, std::ostream* os) {
    *os << c.name;
}

class SurveyBeforeCleaningTest : public UpdateRunFixture,
                                 public ::testing::WithParamInterface<SurveyCase> {};

TEST_P(SurveyBeforeCleaningTest, NothingIsDeletedForAPackageThatCannotBeUnpacked) {
    GameRelease one;
    one.files = {{"stepora.exe", "game v1"},
                 {"stepora_Data\\level0", "level v1"},
                 {"stepora_Data\\StreamingAssets\\a.bundle", "bundle v1"}};
    InstallFromScratch(one);
    GameRelease two = one;
    two.files["stepora.exe"] = "game v2";
    two.files["stepora_Data\\big.dat"] = std::string(200 * 1024, 'b');
    two.mainmini = "2";
    two.mainclient = "2";
    two.launchmd5 = "2";
    Publish(two);
    const std::string package = ResourceHost("vornet_2.zip");
    switch (GetParam().fault) {
    case Fault::DoesNotFit:
#ifndef _WIN32
        SetDataDriveFree("100K");
#endif
        break;
    case Fault::UnreadableEntry:
        ASSERT_TRUE(testsupport::SetEntryMethod(package, "stepora_Data/big.dat", 12));
        break;
    case Fault::NotAnArchive:
        testsupport::WriteHostFile(package, "no archive at all");
        break;
    }

    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);

    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_NE(workflow.FailureReason().find(GetParam().reason), std::wstring::npos)
        << platform::ToUtf8(workflow.FailureReason());
    EXPECT_EQ(InstalledFile("stepora.exe"), "game v1");
    EXPECT_EQ(InstalledFile("stepora_Data\\level0"), "level v1");
    EXPECT_EQ(InstalledFile("stepora_Data\\StreamingAssets\\a.bundle"), "bundle v1");
    EXPECT_TRUE(Installed("launchmd5.txt"));
    EXPECT_FALSE(Installed("vornet_2.zip"));
    EXPECT_FALSE(Installed("stepora_Data\\big.dat"));
}

const SurveyCase kSurveyCases[] = {
#ifndef _WIN32
    // Only the stand-in's drive table can make a drive that small.
    SurveyCase{"DoesNotFit", Fault::DoesNotFit, L"not enough room on drive D:"},
#endif
    SurveyCase{"UnreadableEntry", Fault::UnreadableEntry, L"compression method 12"},
    SurveyCase{"NotAnArchive", Fault::NotAnArchive, L"the archive cannot be opened"},
};

INSTANTIATE_TEST_SUITE_P(Packages, SurveyBeforeCleaningTest, ::testing::ValuesIn(kSurveyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
