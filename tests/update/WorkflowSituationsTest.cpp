// What one run fetches, by the situation it starts from.
#include "UpdateRunFixture.h"

#include "sys/WindowMessages.h"

#include <filesystem>
#include <functional>

using namespace updatetest;

namespace {

// One parameterized test runs once for each row of kSituations: it brings the install to the row's
// starting state, runs a single update and sorts the requested paths into manifest, launch list,
// package archives and single files. The row states which of them are expected. The common checks
// then require a complete install, one finish message and no failure box. To cover another
// starting state, add a row; setup works through the fixture's public members.
GameRelease ReleaseOne() {
    GameRelease release = SmallGame(1);
    release.files["readme.txt"] = "read me";
    return release;
}

struct Situation {
    const char* name;
    bool installFirst;                            // a complete install of release one
    std::function<void(UpdateRunFixture&)> setup; // then this, before the run
    std::string package;                          // archive fetched, "" for none
    std::vector<std::string> singleFiles;         // files fetched one by one
    bool launchListFetched;
};

// Googletest finds this overload by argument type; without it, a failure would print the struct as
// raw bytes.
void PrintTo(const Situation& s, std::ostream* os) {
    *os << s.name;
}

class WorkflowSituationTest : public UpdateRunFixture,
                              public ::testing::WithParamInterface<Situation> {};

TEST_P(WorkflowSituationTest, FetchesWhatTheSituationNeeds) {
    const Situation& s = GetParam();
    if (s.installFirst)
        InstallFromScratch(ReleaseOne());
    else
        Publish(ReleaseOne());
    // The rows without a setup pass nullptr, and calling an empty std::function throws.
    if (s.setup)
        s.setup(*this);

    const RunRecord record = RunUpdate();

    EXPECT_EQ(m_server.RequestCount("/version.txt"), 1u);
    EXPECT_EQ(ResRequests("launchmd5.txt"), s.launchListFetched ? 1u : 0u);
    size_t packages = 0;
    size_t singles = 0;
    for (const std::string& path : RequestPaths()) {
        if (path.starts_with("/res/vornet_")) {
            ++packages;
            // With an empty package name any archive request fails here, since the expected path
            // is then just /res/.
            EXPECT_EQ(path, "/res/" + s.package);
        } else if (path != "/version.txt" && path != "/res/launchmd5.txt") {
            ++singles;
            // Catches an unexpected path; the count after the loop catches a missing one.
            EXPECT_NE(std::find(s.singleFiles.begin(), s.singleFiles.end(), path),
                      s.singleFiles.end())
                << path;
        }
    }
    EXPECT_EQ(packages, s.package.empty() ? 0u : 1u);
    EXPECT_EQ(singles, s.singleFiles.size());
    EXPECT_TRUE(InstallComplete());
    // An archive must not stay behind after unpacking. In rows without a package, this looks for
    // the one from the first install.
    EXPECT_FALSE(Installed(s.package.empty() ? "vornet_1.zip" : s.package));
    EXPECT_EQ(record.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_TRUE(record.boxes.empty());
    // The run's manifest is the installed one now.
    EXPECT_EQ(InstalledFile("version.txt"), testsupport::ReadHostFile(m_root / "host/version.txt"));
}

const Situation kSituations[] = {
    {"NothingInstalled", false, nullptr, "vornet_1.zip", {}, true},
    {"ManifestUnchangedAllPresent", true, nullptr, "", {}, false},
    {"OnlyLaunchListChanged",
     true,
     [](UpdateRunFixture& f) {
         GameRelease next = ReleaseOne();
         next.files["stepora_Data\\Managed\\Game.dll"] = "dll v2";
         next.files["new.txt"] = "a new file";
         // Just the list number moves while mainmini stays, so the two differing files come one by
         // one.
         next.launchmd5 = "2";
         f.Publish(next);
     },
     "",
     {"/res/stepora_Data/Managed/Game.dll", "/res/new.txt"},
     true},
    {"PackageNumberChanged",
     true,
     [](UpdateRunFixture& f) {
         GameRelease next = ReleaseOne();
         next.files["stepora.exe"] = "game v2";
         // With mainmini changed, the archive brings the new stepora.exe and no single download
         // may follow.
         next.mainmini = "2";
         next.launchmd5 = "2";
         f.Publish(next);
     },
     "vornet_2.zip",
     {},
     true},
    // The package of this manifest is installed already: only the missing file is
    // fetched.
    {"ListedFileMissing",
     true,
     [](UpdateRunFixture& f) { std::filesystem::remove(f.InstallHost("stepora_Data/level0")); },
     "",
     {"/res/stepora_Data/level0"},
     true},
    // An installation that has no package record (made before it existed).
    {"ListedFileMissingWithoutPackageRecord",
     true,
     [](UpdateRunFixture& f) {
         std::filesystem::remove(f.InstallHost("stepora_Data/level0"));
         std::filesystem::remove(f.InstallHost("launcher_package.txt"));
     },
     "vornet_1.zip",
     {},
     true},
    {"InstalledListAbsentManifestUnchanged",
     true,
     [](UpdateRunFixture& f) { std::filesystem::remove(f.InstallHost("launchmd5.txt")); },
     "",
     {},
     true},
    {"InstalledListAbsentWithoutPackageRecord",
     true,
     [](UpdateRunFixture& f) {
         // The row above loses only the list and fetches just that; here the record is gone too,
         // so the package comes again.
         std::filesystem::remove(f.InstallHost("launchmd5.txt"));
         std::filesystem::remove(f.InstallHost("launcher_package.txt"));
     },
     "vornet_1.zip",
     {},
     true},
};

INSTANTIATE_TEST_SUITE_P(Situations, WorkflowSituationTest, ::testing::ValuesIn(kSituations),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
