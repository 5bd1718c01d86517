// Manifests and launch lists as operators write them by hand: a UTF-8 byte order mark
// (Notepad writes one), non-ASCII paths, and manifests that name none of the keys.
#include "UpdateRunFixture.h"

#include "platform/Text.h"
#include "update/UpdateWorkflow.h"

#include <algorithm>
#include <cctype>
#include <functional>

using namespace updatetest;

namespace {

// U+FEFF encoded in UTF-8. A reader that does not strip it sees these three bytes as part of the
// first key or path.
const std::string kBom = "\xEF\xBB\xBF";

GameRelease ReleaseOne() {
    return SmallGame(1);
}

// The cases are built before any fixture exists, so each one gets the running test's fixture and
// does all of its publishing through it.
struct Written {
    const char* name;
    std::function<void(UpdateRunFixture&)> publish;
};

void PrintTo(const Written& c, std::ostream* os) {
    *os << c.name;
}

class HandWrittenFilesTest : public UpdateRunFixture,
                             public ::testing::WithParamInterface<Written> {};

TEST_P(HandWrittenFilesTest, InstallOnceThenNothingIsFetchedAgain) {
    GetParam().publish(*this);

    // Each run has a workflow of its own, so the second can know of the first only through what
    // was left on disk.
    UpdateWorkflow first(m_config);
    RunUpdate(first);
    EXPECT_TRUE(first.Succeeded()) << platform::ToUtf8(first.FailureReason());
    EXPECT_EQ(ResRequests("vornet_1.zip"), 1u);
    // Number 0 is what a manifest without a readable mainmini line leads to, so a request for it
    // would mean that the key was missed.
    EXPECT_EQ(ResRequests("vornet_0.zip"), 0u);
    EXPECT_TRUE(InstallComplete());

    m_server.ClearRequests();
    UpdateWorkflow second(m_config);
    RunUpdate(second);
    EXPECT_TRUE(second.Succeeded()) << platform::ToUtf8(second.FailureReason());
    // Only the manifest is asked for: neither the list nor any file looks changed to the second
    // run.
    EXPECT_EQ(RequestPaths(), std::vector<std::string>{"/version.txt"});
}

const Written kWritten[] = {
    {"ManifestWithByteOrderMark",
     [](UpdateRunFixture& f) {
         f.Publish(ReleaseOne());
         // Replaces the manifest that Publish has just written, so the order of the two calls
         // matters. The list cases below work the same way.
         f.PublishManifestBytes(
             kBom + UpdateRunFixture::ManifestText(ReleaseOne(), f.m_server.Url() + "res/"));
     }},
    {"ListWithByteOrderMark",
     [](UpdateRunFixture& f) {
         f.Publish(ReleaseOne());
         f.PublishLaunchListBytes(kBom + UpdateRunFixture::ListText(ReleaseOne().files));
     }},
    {"ListWithByteOrderMarkAndCrLf",
     [](UpdateRunFixture& f) {
         f.Publish(ReleaseOne());
         std::string list;
         // Splitting at the line feed alone would leave the carriage return on the digest, making
         // it 33 characters long, and no file would match.
         for (const auto& [path, content] : ReleaseOne().files)
             list += path + ":" + testsupport::Md5Hex(content) + "\r\n";
         f.PublishLaunchListBytes(kBom + list);
     }},
    {"Utf8Paths",
     [](UpdateRunFixture& f) {
         GameRelease release = ReleaseOne();
         // A hex escape takes in every hex digit that follows it, so the character after the last
         // escaped byte must not be one. Here it is a dot, and in the next path a backslash.
         release.files["stepora_Data\\\xE6\x95\xB0\xE6\x8D\xAE.dat"] = "data"; // 数据.dat
         release.files["stepora_Data\\caf\xC3\xA9\\niveau.bin"] = "niveau";    // café
         f.Publish(release);
     }},
};

INSTANTIATE_TEST_SUITE_P(Files, HandWrittenFilesTest, ::testing::ValuesIn(kWritten),
                         [](const auto& info) { return std::string(info.param.name); });

// Shares the fixture but has no parameter, so GetParam must not be called here.
TEST_F(HandWrittenFilesTest, ChangedUtf8PathIsFetchedAlone) {
    GameRelease release = ReleaseOne();
    const std::string path = "stepora_Data\\\xE6\x95\xB0\xE6\x8D\xAE.dat";
    release.files[path] = "data v1";
    InstallFromScratch(release);
    release.files[path] = "data v2";
    // Only the list's value changes and mainmini stays, which is why one file is fetched and not
    // the package.
    release.launchmd5 = "2";
    Publish(release);

    UpdateWorkflow workflow(m_config);
    RunUpdate(workflow);
    EXPECT_TRUE(workflow.Succeeded()) << platform::ToUtf8(workflow.FailureReason());
    EXPECT_EQ(ResRequests(path), 1u);
    EXPECT_EQ(ResRequests("vornet_1.zip"), 0u);
    EXPECT_EQ(InstalledFile(path), "data v2");
}

// Every line of a good manifest rewritten in a way the engine does not read.
struct Misspelt {
    const char* name;
    std::function<std::string(const std::string& line)> rewrite;
};

void PrintTo(const Misspelt& c, std::ostream* os) {
    *os << c.name;
}

// Hands over each line without its line feed and puts one back after it. With the EqualsSign case
// "a:1\nb:2" becomes "a=1\nb=2\n": a last line without a line feed gains one, and a text that ends
// in one gets no extra empty line.
std::string Rewritten(const std::string& text, const Misspelt& how) {
    std::string out;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find('\n', begin);
        out += how.rewrite(text.substr(begin, end - begin)) + "\n";
        begin = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

class MisspeltManifestTest : public UpdateRunFixture,
                             public ::testing::WithParamInterface<Misspelt> {};

TEST_P(MisspeltManifestTest, FailsAndCommitsNothing) {
    InstallFromScratch(ReleaseOne());
    // Read before the bad run, so that the comparison below shows both saved files unchanged byte
    // for byte.
    const std::string installedManifest = InstalledFile("version.txt");
    const std::string installedList = InstalledFile("launchmd5.txt");
    GameRelease next = ReleaseOne();
    next.mainmini = "2";
    next.launchmd5 = "2";
    // The new release is really there to be fetched. If one rewritten key were still understood,
    // the requests or the saved files would show it.
    Publish(next);
    PublishManifestBytes(Rewritten(ManifestText(next, m_server.Url() + "res/"), GetParam()));

    UpdateWorkflow workflow(m_config);
    const RunRecord record = RunUpdate(workflow);

    EXPECT_FALSE(workflow.Succeeded());
    EXPECT_EQ(record.messages.back().wParam, 0u);
    EXPECT_NE(platform::ToUtf8(workflow.FailureReason()).find("version manifest names none of"),
              std::string::npos)
        << platform::ToUtf8(workflow.FailureReason());
    EXPECT_EQ(RequestPaths(), std::vector<std::string>{"/version.txt"});
    EXPECT_EQ(InstalledFile("version.txt"), installedManifest);
    EXPECT_EQ(InstalledFile("launchmd5.txt"), installedList);
    EXPECT_TRUE(InstallComplete());
}

// Each rewrite relies on a colon in the line it gets, and works on the first one. Later colons,
// such as those in the base address, stay as they are.
const Misspelt kMisspelt[] = {
    {"SpacesAroundTheColon",
     [](const std::string& line) {
         const size_t colon = line.find(':');
         return line.substr(0, colon) + " : " + line.substr(colon + 1);
     }},
    {"UpperCaseKeys",
     [](const std::string& line) {
         const size_t colon = line.find(':');
         std::string key = line.substr(0, colon);
         // The lambda takes an unsigned char because toupper is undefined for negative values
         // other than EOF, which a plain char can hold.
         std::transform(key.begin(), key.end(), key.begin(),
                        [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
         return key + line.substr(colon);
     }},
    {"EqualsSign",
     [](const std::string& line) {
         std::string out = line;
         // "mainmini:2" becomes "mainmini=2", which leaves the line without a separator.
         out[out.find(':')] = '=';
         return out;
     }},
};

INSTANTIATE_TEST_SUITE_P(Manifests, MisspeltManifestTest, ::testing::ValuesIn(kMisspelt),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
