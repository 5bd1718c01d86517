// What varnoq-publish refuses: exit code 2, a message that names the problem, and no
// site written.
#include "PublishFixture.h"

#include <filesystem>
#include <functional>
#include <ostream>

namespace fs = std::filesystem;

namespace tooltest {
namespace {

struct RefusalCase {
    const char* name;
    std::function<void(const std::string& gameDir)> prepare; // on top of a good game
    std::function<std::vector<std::string>(const std::string& game, const std::string& site)> args;
    const char* message; // expected in standard error
};

void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

std::vector<std::string> Normal(const std::string& game, const std::string& site) {
    return {game, site, "--cdn", "http://127.0.0.1:8470/res/"};
}

void Write(const std::string& path, const std::string& content = "x") {
    testsupport::WriteHostFile(path, content);
}

// A relative path of exactly size bytes, in folders short enough for the file system.
std::string PathOfBytes(std::size_t size) {
    std::string path;
    while (size - path.size() > 101)
        path += std::string(100, 'p') + "/";
    return path + std::string(size - path.size(), 'f');
}

const RefusalCase kCases[] = {
    {"ColonInFileName", [](const std::string& g) { Write(g + "/stepora_Data/a:b.txt"); }, Normal,
     "colon"},
    {"ColonInFolderName", [](const std::string& g) { Write(g + "/c:/file.txt"); }, Normal, "colon"},
    {"PathOf256Bytes", [](const std::string& g) { Write(g + "/" + PathOfBytes(256)); }, Normal,
     "256 bytes"},
    {"MissingGameFolder", nullptr,
     [](const std::string& g, const std::string& s) { return Normal(g + "/nowhere", s); },
     "does not exist"},
    {"GameFolderIsAFile", nullptr,
     [](const std::string& g, const std::string& s) {
         Write(g + "/plain");
         return Normal(g + "/plain", s);
     },
     "not a folder"},
    {"CdnWithoutTrailingSlash", nullptr,
     [](const std::string& g, const std::string& s) {
         return std::vector<std::string>{g, s, "--cdn", "http://127.0.0.1:8470/res"};
     },
     "end with a slash"},
    {"NoArguments", nullptr,
     [](const std::string&, const std::string&) { return std::vector<std::string>{}; }, "usage:"},
    {"NoCdn", nullptr,
     [](const std::string& g, const std::string& s) {
         return std::vector<std::string>{g, s};
     },
     "--cdn"},
    {"CdnWithoutValue", nullptr,
     [](const std::string& g, const std::string& s) {
         return std::vector<std::string>{g, s, "--cdn"};
     },
     "needs a value"},
    {"UnknownOption", nullptr,
     [](const std::string& g, const std::string& s) {
         auto args = Normal(g, s);
         args.push_back("--fast");
         return args;
     },
     "unknown option --fast"},
    {"ThirdFolder", nullptr,
     [](const std::string& g, const std::string& s) {
         auto args = Normal(g, s);
         args.push_back(s + "2");
         return args;
     },
     "too many"},
    {"VersionFileWithPath", nullptr,
     [](const std::string& g, const std::string& s) {
         auto args = Normal(g, s);
         args.insert(args.end(), {"--version-file", "sub/version.txt"});
         return args;
     },
     "plain file name"},
    {"SymlinkOutsideTheGame",
     [](const std::string& g) { fs::create_symlink("/etc/hostname", g + "/outside"); }, Normal,
     "outside the game folder"},
    {"SymlinkedFolderOutsideTheGame",
     [](const std::string& g) { fs::create_directory_symlink("/usr/share", g + "/shared"); },
     Normal, "outside the game folder"},
    {"SymlinkLoop",
     [](const std::string& g) { fs::create_directory_symlink("..", g + "/stepora_Data/up"); },
     Normal, "loops"},
    {"BrokenSymlink", [](const std::string& g) { fs::create_symlink("gone", g + "/dangling"); },
     Normal, "broken symbolic link"},
    {"NamesDifferingOnlyInCase", [](const std::string& g) { Write(g + "/README.TXT"); }, Normal,
     "letter case"},
    {"FileNamedLikeTheLaunchList", [](const std::string& g) { Write(g + "/LaunchMd5.txt"); },
     Normal, "the site itself needs"},
    {"FileNamedLikeAPackage", [](const std::string& g) { Write(g + "/vornet_3.zip"); }, Normal,
     "the site itself needs"},
    {"FileNamedLikeTheReleaseRecord",
     [](const std::string& g) { Write(g + "/varnoq-release.txt", "release:999999999\n"); }, Normal,
     "the launcher's records"},
    {"FileNamedLikeAnEngineRecordInOtherCase",
     [](const std::string& g) { Write(g + "/VARNOQ-files.txt"); }, Normal,
     "the launcher's records"},
    {"FileNamedLikeThePackageRecord",
     [](const std::string& g) { Write(g + "/launcher_package.txt"); }, Normal,
     "the launcher's records"},
    {"FileNamedLikeTheLocationProbe",
     [](const std::string& g) { Write(g + "/checkdirexist.text"); }, Normal,
     "the launcher's records"},
    {"NameNotUtf8", [](const std::string& g) { Write(g + "/caf\xe9.txt"); }, Normal,
     "not valid UTF-8"},
    {"C1ControlInName",
     [](const std::string& g) {
         Write(g + "/a\xc2\x85"
                   "b.txt");
     },
     Normal, "control"},
    {"NewlineInName", [](const std::string& g) { Write(g + "/two\nlines"); }, Normal, "control"},
    {"BackslashInName", [](const std::string& g) { Write(g + "/a\\b"); }, Normal, "backslash"},
    {"HashInName", [](const std::string& g) { Write(g + "/level#2.dat"); }, Normal,
     "download address"},
    // Names Windows cannot hold, refused on every system with one reason.
    {"DeviceName", [](const std::string& g) { Write(g + "/CON"); }, Normal,
     "Windows cannot hold this name"},
    {"DeviceNameWithExtension", [](const std::string& g) { Write(g + "/aux.txt"); }, Normal,
     "Windows cannot hold this name"},
    {"DeviceNameAsFolder", [](const std::string& g) { Write(g + "/nul.dat/inside.txt"); }, Normal,
     "Windows cannot hold this name"},
    {"PortName", [](const std::string& g) { Write(g + "/stepora_Data/LPT9.log"); }, Normal,
     "Windows cannot hold this name"},
    {"TrailingDot", [](const std::string& g) { Write(g + "/notes."); }, Normal,
     "Windows cannot hold this name"},
    {"TrailingBlankInFolder", [](const std::string& g) { Write(g + "/data /a.txt"); }, Normal,
     "Windows cannot hold this name"},
    {"QuestionMark", [](const std::string& g) { Write(g + "/what?.txt"); }, Normal,
     "Windows cannot hold this name"},
    {"Pipe", [](const std::string& g) { Write(g + "/a|b"); }, Normal,
     "Windows cannot hold this name"},
    {"ControlCharacter", [](const std::string& g) { Write(g + "/bell\x07.txt"); }, Normal,
     "Windows cannot hold this name"},
    {"SiteInsideTheGame", nullptr,
     [](const std::string& g, const std::string&) { return Normal(g, g + "/site"); },
     "inside one another"},
    {"FileNamedLikeTheSignature", [](const std::string& g) { Write(g + "/version.txt.sig"); },
     Normal, "the site itself needs"},
    {"FileNamedLikeTheSha256List", [](const std::string& g) { Write(g + "/launchsha256.txt"); },
     Normal, "the site itself needs"},
    {"RollbackWithAGameFolder", nullptr,
     [](const std::string& g, const std::string& s) {
         return std::vector<std::string>{g, s, "--rollback", "1"};
     },
     "works on SITE_DIR alone"},
    {"PruneOfNothing", nullptr,
     [](const std::string& g, const std::string& s) {
         auto args = Normal(g, s);
         args.insert(args.end(), {"--prune", "0"});
         return args;
     },
     "--prune takes a whole number"},
    {"ReleaseNotANumber", nullptr,
     [](const std::string& g, const std::string& s) {
         auto args = Normal(g, s);
         args.insert(args.end(), {"--release", "12a"});
         return args;
     },
     "--release takes a whole number"},
    {"PruneAloneWithAKey", nullptr,
     [](const std::string&, const std::string& s) {
         return std::vector<std::string>{s, "--prune", "2", "--sign", "release.pem"};
     },
     "--prune N alone takes only SITE_DIR"},
    {"PruneOfNoSite", nullptr,
     [](const std::string&, const std::string& s) {
         return std::vector<std::string>{s, "--prune", "2"};
     },
     "there is no site"},
    {"RollbackOfNoSite", nullptr,
     [](const std::string&, const std::string& s) {
         return std::vector<std::string>{s, "--rollback", "2"};
     },
     "there is no site"},
};

class PublishRefusalTest : public PublishFixture,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PublishRefusalTest, RefusesWithExitCode2AndWritesNothing) {
    const RefusalCase& refusal = GetParam();
    WriteGameFile("stepora.exe", "exe");
    WriteGameFile("readme.txt", "text");
    WriteGameFile("stepora_Data/StreamingAssets/a.dat", "data");
    if (refusal.prepare)
        refusal.prepare(GameDir());
    ToolResult result = RunTool("varnoq-publish", refusal.args(GameDir(), SiteDir()));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find(refusal.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(SiteDir()));
    EXPECT_FALSE(fs::exists(GameDir() + "/site"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PublishRefusalTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PublishFixture, PathOf255BytesIsAccepted) {
    WriteGameFile("stepora.exe", "exe");
    WriteGameFile(PathOfBytes(255), "longest");
    ToolResult result = Publish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(PublishFixture, EveryProblemIsListedAtOnce) {
    WriteGameFile("stepora.exe", "exe");
    WriteGameFile("a:1", "x");
    WriteGameFile("b:2", "x");
    ToolResult result = Publish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("a:1"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("b:2"), std::string::npos) << result.err;
}

TEST_F(PublishFixture, EmptyGameFolderIsRefused) {
    ToolResult result = Publish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("holds no files"), std::string::npos) << result.err;
}

} // namespace
} // namespace tooltest
