// The engine's records belong to the engine: a release that carries files named like them
// (in its package or its list) never replaces them, and the run says which entry it left
// out. A manifest that lacks a key the run needs, or that arrives as a part (206) of what
// was asked whole, is refused by name, and nothing of it is committed.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "update/UpdateWorkflow.h"

#include <filesystem>
#include <functional>

using namespace updatetest;

namespace {

struct RecordCase {
    const char* name;
    const char* entry;     // the release's file named like a record
    const char* installed; // what the record holds before the run ("" when absent)
    bool perFile;          // the release arrives file by file instead of as the package
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

const RecordCase kRecordCases[] = {
    {"ReleaseRecordInThePackage", "varnoq-release.txt", "", false},
    {"LocationProbeInThePackage", "checkdirexist.text", "FileExist", false},
    {"LocationProbeInOtherCaseInThePackage", "CHECKDIREXIST.TEXT", "", false},
    {"NewRecordNameInThePackage", "varnoq-files.txt", "", false},
    {"ManifestNameInThePackage", "Version.txt", "", false},
    {"ReleaseRecordInTheList", "varnoq-release.txt", "", true},
    {"LocationProbeInTheList", "checkdirexist.text", "FileExist", true},
    {"PackageRecordInTheList", "launcher_package.txt", "", true},
};

class EngineRecordsTest : public UpdateRunFixture,
                          public ::testing::WithParamInterface<RecordCase> {};

TEST_P(EngineRecordsTest, ReleaseEntryNamedLikeARecordIsNeverWritten) {
    const RecordCase& c = GetParam();
    GameRelease release = SmallGame(1);
    if (c.perFile) {
        InstallFromScratch(release);
        release = NextVersion(release, {"stepora.exe"});
    }
    const std::string hijack = "release:999999999\nhijacked\n";
    release.files[c.entry] = hijack;
    if (*c.installed)
        WriteInstalled(c.entry, c.installed);
    Publish(release);

    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);

    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_NE(workflow.FailureReason().find(platform::FromUtf8(c.entry)), std::wstring::npos)
        << platform::ToUtf8(workflow.FailureReason());
    EXPECT_NE(workflow.FailureReason().find(L"launcher's own records"), std::wstring::npos);
    EXPECT_EQ(ResRequests(c.entry), 0u);
    // The record is the engine's (on a file system that ignores letter case, whatever
    // spelling the entry had): never the release's bytes.
    EXPECT_NE(InstalledFile(c.entry), hijack);
    if (*c.installed) {
        EXPECT_EQ(InstalledFile(c.entry), c.installed);
    }
    EXPECT_EQ(InstalledFile("stepora.exe"), release.files["stepora.exe"]);
    EXPECT_FALSE(Installed(std::string(c.entry) + ".varnoq-part"));
}

INSTANTIATE_TEST_SUITE_P(Entries, EngineRecordsTest, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the host answers for the manifest on the second start, over an installed game.
struct ManifestCase {
    const char* name;
    std::function<void(UpdateRunFixture&, GameRelease&)> serve;
    const wchar_t* reason; // in the run's failure reason
};

void PrintTo(const ManifestCase& c, std::ostream* out) {
    *out << c.name;
}

const ManifestCase kManifestCases[] = {
    {"WithEmptyLaunchmd5",
     [](UpdateRunFixture& f, GameRelease& next) {
         next.launchmd5 = "";
         f.Publish(next);
     },
     L"launchmd5"},
    {"WithoutLaunchmd5Line",
     [](UpdateRunFixture& f, GameRelease& next) {
         f.Publish(next);
         std::string text = UpdateRunFixture::ManifestText(next, f.m_server.Url() + "res/");
         const size_t at = text.find("launchmd5:");
         text.erase(at, text.find('\n', at) + 1 - at);
         f.PublishManifestBytes(text);
     },
     L"launchmd5"},
    {"AnsweredAsAPartOfItself",
     [](UpdateRunFixture& f, GameRelease& next) {
         f.Publish(next);
         f.m_server.SetBody("/version.txt",
                            UpdateRunFixture::ManifestText(next, f.m_server.Url() + "res/"), 206);
     },
     L""},
};

class ManifestKeysTest : public UpdateRunFixture,
                         public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestKeysTest, ManifestTheRunCannotUseCommitsNothing) {
    const GameRelease one = SmallGame(1);
    InstallFromScratch(one);
    const std::string manifest = InstalledFile("version.txt");
    const std::string list = InstalledFile("launchmd5.txt");
    GameRelease next = NextVersion(one, {"stepora.exe"});
    next.mainmini = "2";
    GetParam().serve(*this, next);

    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);

    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_NE(workflow.FailureReason().find(GetParam().reason), std::wstring::npos)
        << platform::ToUtf8(workflow.FailureReason());
    EXPECT_EQ(InstalledFile("version.txt"), manifest);
    EXPECT_EQ(InstalledFile("launchmd5.txt"), list);
    EXPECT_EQ(InstalledFile("stepora.exe"), one.files.at("stepora.exe"));
    EXPECT_EQ(ResRequests("vornet_2.zip"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Manifests, ManifestKeysTest, ::testing::ValuesIn(kManifestCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
