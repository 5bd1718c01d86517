// Garbage from the resource host: manifests and lists that are binary, huge, UTF-16 or
// without separators, and a host that fails half the files. Each run ends, installs
// nothing corrupt as current, and a later good release repairs the installation.
#include "UpdateRunFixture.h"

#include "sys/WindowMessages.h"
#include "update/lists/InstallCheck.h"

#include <filesystem>
#include <functional>

using namespace updatetest;

namespace {

// Gives a fresh copy on each call, so a test can edit its own release and still compare against an
// untouched ReleaseOne().
GameRelease ReleaseOne() {
    return SmallGame(2);
}

// Fills the body from a fixed seed, so each run sends the same bytes and a failure can be
// repeated.
std::string Binary(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of such a generator repeat after
        // very few steps.
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Gives a little-endian byte order mark, then each character followed by a zero byte: "a" becomes
// FF FE 61 00. This is valid UTF-16 only while the input is plain ASCII.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// One line of 2 MiB, then a line that starts with the key mainmini but has no colon and runs on
// for another 512 KiB, 2,621,450 bytes in all.
std::string Huge() {
    return std::string(2 * 1024 * 1024, 'x') + "\nmainmini" + std::string(512 * 1024, 'y') + "\n";
}

std::string WithoutSeparators() {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line without a separator " + std::to_string(i) + "\n";
    return text;
}

// One kind of garbage. make receives the good text the test would have published, which only the
// Utf16 row uses; the other rows ignore it.
struct BadBody {
    const char* name;
    std::function<std::string(const std::string& good)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadBody. Failures then show the name instead of the raw bytes of the struct.
void PrintTo(const BadBody& c, std::ostream* os) {
    *os << c.name;
}

// Both suites below run over these rows. The name becomes part of the test name, so it must be
// unique and made of letters, digits or underscores.
const BadBody kBadBodies[] = {
    {"Binary", [](const std::string&) { return Binary(4096); }},
    {"Huge", [](const std::string&) { return Huge(); }},
    {"Utf16", [](const std::string& good) { return Utf16(good); }},
    {"NoSeparators", [](const std::string&) { return WithoutSeparators(); }},
    {"Empty", [](const std::string&) { return std::string(); }},
};

// Every file of the release is either absent or has the release's content.
void ExpectNothingCorrupt(UpdateRunFixture& f, const GameRelease& a, const GameRelease& b) {
    // Walks the files of a only. Content from b is accepted as well, since a run may already have
    // replaced the file: with ReleaseOne() and next, level0 may read "level v1" or "level v2", but
    // no mixture of them.
    for (const auto& [path, content] : a.files) {
        const std::string host = f.InstallHost(path);
        // Absence passes here, so tests that need the whole game also check InstallComplete().
        if (!testsupport::HostExists(host))
            continue;
        const std::string installed = testsupport::ReadHostFile(host);
        const auto other = b.files.find(path);
        EXPECT_TRUE(installed == content || (other != b.files.end() && installed == other->second))
            << path;
    }
    // Nothing lands beside the installation folder.
    for (const auto& entry : std::filesystem::directory_iterator(f.DataDriveHost())) {
#ifdef _WIN32
        if (entry.path().filename() == testsupport::TestDataDrive::kMark)
            continue; // the test drive's own mark
#endif
        // The iterator does not descend, so this compares only the names at the top of the drive.
        EXPECT_EQ(entry.path().filename(), "tovr");
    }
}

class BadManifestTest : public UpdateRunFixture, public ::testing::WithParamInterface<BadBody> {};

TEST_P(BadManifestTest, RunEndsAndAGoodManifestRepairs) {
    InstallFromScratch(ReleaseOne());
    const std::string good = ManifestText(ReleaseOne(), m_server.Url() + "res/");
    PublishManifestBytes(GetParam().make(good));

    const RunRecord bad = RunUpdate();

    // An exact count, so a run that never reports its end fails just as one that reports it twice.
    EXPECT_EQ(bad.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_TRUE(InstallComplete());
    // No second version has been published yet, so both arguments are the same and only the
    // original content passes.
    ExpectNothingCorrupt(*this, ReleaseOne(), ReleaseOne());

    GameRelease next = ReleaseOne();
    next.files["stepora_Data\\level0"] = "level v2";
    next.mainmini = "2";
    next.launchmd5 = "2";
    Publish(next);
    const RunRecord repaired = RunUpdate();
    EXPECT_EQ(repaired.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    EXPECT_TRUE(InstallComplete());
}

TEST_P(BadManifestTest, FirstInstallFromABadManifestEndsCleanly) {
    Publish(ReleaseOne());
    // Has to follow Publish, which puts up a good manifest of its own.
    PublishManifestBytes(GetParam().make(ManifestText(ReleaseOne(), m_server.Url() + "res/")));

    const RunRecord bad = RunUpdate();

    EXPECT_EQ(bad.Count(WM_UPDATE_FINISHED), 1u);
    EXPECT_FALSE(Installed("stepora.exe"));

    // Puts the good manifest back with the same version values as before. The failed first run
    // must not have left anything that makes this one believe the release is already installed.
    Publish(ReleaseOne());
    RunUpdate();
    EXPECT_TRUE(InstallComplete());
}

INSTANTIATE_TEST_SUITE_P(Bodies, BadManifestTest, ::testing::ValuesIn(kBadBodies),
                         [](const auto& info) { return std::string(info.param.name); });

class BadLaunchListTest : public UpdateRunFixture, public ::testing::WithParamInterface<BadBody> {};

TEST_P(BadLaunchListTest, RunEndsAndAGoodListRepairs) {
    InstallFromScratch(ReleaseOne());
    GameRelease next = ReleaseOne();
    next.files["stepora_Data\\level0"] = "level v2";
    next.launchmd5 = "2";
    Publish(next);
    // Only the list is garbage here: the manifest from Publish stays good and sends the run to it.
    PublishLaunchListBytes(GetParam().make(ListText(next.files)));

    const RunRecord bad = RunUpdate();

    EXPECT_EQ(bad.Count(WM_UPDATE_FINISHED), 1u);
    ExpectNothingCorrupt(*this, ReleaseOne(), next);

    // The files stay the same, but a new launchmd5 value sets this manifest apart from the one the
    // bad run saw.
    next.launchmd5 = "3";
    Publish(next);
    RunUpdate();
    ExpectNothingCorrupt(*this, ReleaseOne(), next);
    // A list that named files which never existed makes one more run take the package.
    if (!InstallComplete())
        RunUpdate();
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v2");
    EXPECT_TRUE(InstallComplete());
}

INSTANTIATE_TEST_SUITE_P(Bodies, BadLaunchListTest, ::testing::ValuesIn(kBadBodies),
                         [](const auto& info) { return std::string(info.param.name); });

class FlakyHostTest : public UpdateRunFixture {};

TEST_F(FlakyHostTest, HalfTheFilesFailingKeepTheirCopiesAndTheNextRunRepairs) {
    InstallFromScratch(ReleaseOne());
    GameRelease next = ReleaseOne();
    // Appends to the old content, so "game v1" becomes "game v1 v2" and the checks below can tell
    // an old copy from a new one.
    for (auto& [path, content] : next.files)
        content += " v2";
    next.launchmd5 = "2";
    Publish(next);
    m_server.SetStatus("/res/stepora.exe", 500);
    testsupport::HttpRoute cut;
    cut.closeAfter = 3; // announces the whole file, sends three bytes, hangs up
    m_server.SetRoute("/res/stepora_Data/Managed/Game.dll", cut);

    const RunRecord flaky = RunUpdate();

    EXPECT_EQ(flaky.Count(WM_UPDATE_FINISHED), 1u);
    // The last message carries the result: 0 for this failed run, 1 for the repaired one below.
    EXPECT_EQ(flaky.messages.back().wParam, 0u);
    EXPECT_EQ(flaky.boxes.size(), 2u);
    // The saved list describes what is on disk: the old copies with their old digests.
    EXPECT_TRUE(InstallComplete());
    EXPECT_EQ(InstalledFile("stepora.exe"), "game v1");
    EXPECT_EQ(InstalledFile("stepora_Data/Managed/Game.dll"), "dll v1");
    // The third file arrives although the other two fail, so one failure does not stop the rest.
    EXPECT_EQ(InstalledFile("stepora_Data/level0"), "level v1 v2");

    m_server.ClearRoute("/res/stepora.exe");
    m_server.ClearRoute("/res/stepora_Data/Managed/Game.dll");
    // Empties the request log, so the counts below belong to the second run alone.
    m_server.ClearRequests();
    const RunRecord repaired = RunUpdate();
    EXPECT_EQ(repaired.messages.back().wParam, 1u);
    // The repair goes file by file: each failed file is asked for once and the package is not
    // fetched.
    EXPECT_EQ(ResRequests("vornet_1.zip"), 0u);
    EXPECT_EQ(ResRequests("stepora.exe"), 1u);
    EXPECT_EQ(ResRequests("stepora_Data/Managed/Game.dll"), 1u);
    EXPECT_EQ(InstalledFile("stepora.exe"), "game v1 v2");
    EXPECT_TRUE(InstallComplete());
}

} // namespace
