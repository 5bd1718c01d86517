// A published list that the package cannot satisfy costs one package download per
// published manifest: later starts fetch only the failing files, one by one, and say
// which they are; a new manifest starts afresh.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "update/UpdateWorkflow.h"

#include <functional>

using namespace updatetest;
using testsupport::Md5Hex;

namespace {

// Publishes launch lists that the package cannot satisfy and counts, start by start, what the
// update asks the server for. Each start is a new workflow over the same installation, so what one
// start learns reaches the next only through what it left on disk. The request log is cleared
// before the starts being counted, as the expected numbers hold for that stretch only.
GameRelease ReleaseOne() {
    return SmallGame(1);
}

struct Unsatisfiable {
    const char* name;
    std::string failingPath; // as the list spells it
    std::string extraListText;
};

void PrintTo(const Unsatisfiable& c, std::ostream* os) {
    *os << c.name;
}

class PackageOncePerManifestTest : public UpdateRunFixture,
                                   public ::testing::WithParamInterface<Unsatisfiable> {};

TEST_P(PackageOncePerManifestTest, LaterStartsFetchOnlyTheFailingFiles) {
    const Unsatisfiable& c = GetParam();
    // Publish puts out a list matching the release, so the altered list has to be published after
    // it or it would be replaced.
    Publish(ReleaseOne());
    // The list's last line for a path wins.
    PublishLaunchListBytes(ListText(ReleaseOne().files) + c.extraListText);
    // Turns the list's spelling into the server's: "stepora_Data\never.bin" is cut after its first
    // backslash and becomes "stepora_Data/never.bin". A path with a deeper folder would keep its
    // other backslashes.
    const std::string resPath =
        "stepora_Data/" + c.failingPath.substr(c.failingPath.find('\\') + 1);

    for (int start = 1; start <= 3; ++start) {
        m_server.ClearRequests();
        UpdateWorkflow workflow(m_config);
        RunUpdate(workflow);
        EXPECT_FALSE(workflow.Succeeded()) << "start " << start;
        EXPECT_NE(platform::ToUtf8(workflow.FailureReason()).find(c.failingPath), std::string::npos)
            << platform::ToUtf8(workflow.FailureReason());
        // Start 1 expects one package and no single fetch; starts 2 and 3 expect no package and
        // one single fetch each.
        EXPECT_EQ(ResRequests("vornet_1.zip"), start == 1 ? 1u : 0u) << "start " << start;
        EXPECT_EQ(ResRequests(resPath), start == 1 ? 0u : 1u) << "start " << start;
        EXPECT_EQ(InstalledFile("stepora_Data/Managed/Game.dll"), "dll v1");
    }

    // The operator publishes a list that can be satisfied: a new manifest.
    GameRelease fixed = ReleaseOne();
    fixed.launchmd5 = "2";
    Publish(fixed);
    m_server.ClearRequests();
    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);
    EXPECT_TRUE(workflow.Succeeded()) << platform::ToUtf8(workflow.FailureReason());
    EXPECT_TRUE(InstallComplete());
    // An upper bound only: the repair may come from the package or from single files.
    EXPECT_LE(ResRequests("vornet_1.zip"), 1u);
}

const Unsatisfiable kUnsatisfiable[] = {
    {"FileThePackageLacks", "stepora_Data\\never.bin",
     "stepora_Data\\never.bin:" + Md5Hex("never") + "\n"},
    {"WrongMd5Text", "stepora_Data\\level0", "stepora_Data\\level0:" + Md5Hex("other") + "\n"},
    {"EmptyMd5Text", "stepora_Data\\level0", "stepora_Data\\level0:\n"},
};

INSTANTIATE_TEST_SUITE_P(Lists, PackageOncePerManifestTest, ::testing::ValuesIn(kUnsatisfiable),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterised fixture, so GetParam must not be called here.
TEST_F(PackageOncePerManifestTest, EachNewManifestWithTheSameFaultFetchesThePackageOnce) {
    const std::string broken =
        ListText(ReleaseOne().files) + "stepora_Data\\never.bin:" + Md5Hex("never") + "\n";
    GameRelease release = ReleaseOne();
    for (const char* mainclient : {"1", "2", "3"}) {
        // A new mainclient value makes a different manifest, so each round of three starts is
        // allowed one package again.
        release.mainclient = mainclient;
        Publish(release);
        PublishLaunchListBytes(broken);
        m_server.ClearRequests();
        for (int start = 0; start < 3; ++start)
            RunUpdate();
        EXPECT_EQ(ResRequests("vornet_1.zip"), 1u) << "mainclient " << mainclient;
    }
}

TEST_F(PackageOncePerManifestTest, GarbledRecordOnlyCostsOnePackage) {
    Publish(ReleaseOne());
    PublishLaunchListBytes(ListText(ReleaseOne().files) +
                           "stepora_Data\\never.bin:" + Md5Hex("never") + "\n");
    RunUpdate();
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end; 23 counts that byte and both newlines.
    WriteInstalled("launcher_package.txt", std::string("\0\xff garbage\nmanifest:zz\n", 23));
    m_server.ClearRequests();
    RunUpdate();
    RunUpdate();
    // One package for two starts: the first fetches it again, and the second must find a usable
    // record.
    EXPECT_EQ(ResRequests("vornet_1.zip"), 1u);
}

} // namespace
