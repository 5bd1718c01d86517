/*
 * Plays a whole publish and update round trip inside one temporary directory: test code fills a
 * game folder, varnoq-publish turns it into a site folder, an HTTP server offers that folder, and
 * varnoq-update installs from it into a sandbox described by environment variables. SetUp has to
 * run first, since the update helpers pass the configuration file it writes. What was published is
 * read back from the site's manifest, which also supplies the live release number when a path
 * helper is given release 0. The Expect helpers then compare installed files with the game's.
 */
#include "PublishFixture.h"

#include "platform/Sha256.h"

#include <filesystem>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tooltest {

// A failed Finish is recorded as a test failure but does not stop the function. Each digest byte
// gives two characters, high half first, so 0xa7 becomes "a7" and the result keeps its leading
// zeros.
std::string Sha256Hex(const std::string& text) {
    platform::Sha256Stream sha;
    sha.Update(text.data(), text.size());
    uint8_t digest[platform::kSha256Size];
    EXPECT_TRUE(sha.Finish(digest));
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest)
        hex += {kHex[b >> 4], kHex[b & 15]};
    return hex;
}

void PublishFixture::SetUp() {
    for (const char* dir : {"game", "home", "tmp", "d", "registry", "launcher"})
        fs::create_directories(m_root / dir);
    // The site folder is not among the directories made above, so the server is handed a path that
    // comes into being with the first publish. Tests may also remove or rename the folder while
    // the server runs.
    m_server.ServeFolder(SiteDir());
    ASSERT_TRUE(m_server.Start());
    // Written after the server has started because the text contains its address. Path=tovr here
    // must agree with InstallDir() and InstallDirOf(), which look for the installation under
    // d/tovr.
    testsupport::WriteHostFile(m_root / "launcher/config_plok.ini",
                               "ResourceHost=" + m_server.Url() +
                                   "\nVersionFileName=version.txt\nPath=tovr\n");
}

// Writes six files, a number the dry-run test counts on ("6 added"). Game.dll is one repeated
// letter and shrinks well, while Engine.dll is pseudo-random and does not, so packing meets both
// kinds.
void PublishFixture::WriteDefaultGame() {
    WriteGameFile("stepora.exe", "#!/bin/sh\necho \"$@\"\n");
    WriteGameFile("stepora_Data/Managed/Game.dll", std::string(20000, 'g'));
    WriteGameFile("stepora_Data/Managed/Engine.dll", IncompressibleContent(70000));
    WriteGameFile("stepora_Data/StreamingAssets/levels/one.dat", "level one\n");
    WriteGameFile("stepora_Data/StreamingAssets/two.dat", "level two\n");
    WriteGameFile("readme.txt", "read me\n");
}

void PublishFixture::WriteGameFile(const std::string& relative, const std::string& content) {
    testsupport::WriteHostFile(GameDir() + "/" + relative, content);
}

void PublishFixture::RemoveGameFile(const std::string& relative) {
    fs::remove(GameDir() + "/" + relative);
}

// The game folder comes before the site folder, and the server's own address is passed as the
// --cdn value. Extra arguments go last, so callers can append options without disturbing the two
// positions.
std::vector<std::string>
PublishFixture::PublishArgs(const std::vector<std::string>& extraArgs) const {
    std::vector<std::string> args{GameDir(), SiteDir(), "--cdn", m_server.Url()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    return args;
}

ToolResult PublishFixture::Publish(const std::vector<std::string>& extraArgs) {
    return RunTool("varnoq-publish", PublishArgs(extraArgs));
}

// Calling this again for the same player continues on the same machine: create_directories leaves
// existing folders alone, so the earlier installation and registry are still there. Drive D:
// reports a fixed 100G here; m_driveFree has no effect on these players.
ToolResult PublishFixture::UpdateAs(const std::string& player,
                                    const std::map<std::string, std::string>& extraEnv) {
    const std::string machine = m_root / ("players/" + player);
    for (const char* dir : {"home", "tmp", "d", "registry"})
        fs::create_directories(machine + "/" + dir);
    std::map<std::string, std::string> env{{"HOME", machine + "/home"},
                                           {"TMP", machine + "/tmp"},
                                           {"VARNOQ_DRIVES", "D=" + machine + "/d:fixed:100G"},
                                           {"VARNOQ_REGISTRY", machine + "/registry"},
                                           {"VARNOQ_MESSAGEBOX", "ok"}};
    // Applied after the defaults, so a test can replace one of them, such as VARNOQ_DRIVES, as
    // well as add new variables.
    for (const auto& [name, value] : extraEnv)
        env[name] = value;
    return RunTool("varnoq-update", {"--config", m_root / "launcher/config_plok.ini"}, env);
}

std::string PublishFixture::InstallDirOf(const std::string& player) const {
    return m_root / ("players/" + player + "/d/tovr");
}

// The public key is the first line the tool prints. The configuration file is rewritten as a
// whole, and since Update() and UpdateAs() share it, the new key and host apply to every player
// from their next run on.
std::string PublishFixture::UseNewReleaseKey(const std::string& keyFile,
                                             const std::string& resourceHost) {
    const ToolResult made = RunTool("varnoq-publish", {"--new-key", keyFile});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string publicKey = made.out.substr(0, made.out.find('\n'));
    testsupport::WriteHostFile(
        m_root / "launcher/config_plok.ini",
        "ResourceHost=" + (resourceHost.empty() ? m_server.Url() : resourceHost) +
            "\nVersionFileName=version.txt\nPath=tovr\nReleaseKey=" + publicKey + "\n");
    return publicKey;
}

std::map<std::string, std::string> PublishFixture::GameSnapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(GameDir()))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), GameDir()).string()] =
                testsupport::ReadHostFile(entry.path().string());
    return files;
}

// Checks in one direction: files the installation has beyond release go unnoticed. A missing file
// ends this function at once, though the calling test carries on; differing contents are reported
// file by file.
void PublishFixture::ExpectInstalled(const std::string& player,
                                     const std::map<std::string, std::string>& release) const {
    const std::string install = InstallDirOf(player);
    for (const auto& [relative, content] : release) {
        ASSERT_TRUE(fs::is_regular_file(install + "/" + relative)) << player << ": " << relative;
        EXPECT_EQ(testsupport::ReadHostFile(install + "/" + relative), content)
            << player << ": " << relative;
    }
}

ToolResult PublishFixture::Update() {
    return RunTool("varnoq-update", {"--config", m_root / "launcher/config_plok.ini"},
                   MachineEnvironment());
}

ToolResult PublishFixture::UpdateWithSmallFileSystem(const std::string& mountDir, int sizeKiB,
                                                     const std::string& afterDir,
                                                     const std::string& fillFile) {
    // The mount will hide whatever mountDir holds, so its contents are first copied to a seed
    // folder outside it, from which the script refills the new file system. An earlier seed is
    // removed so that none of its files slip in.
    const std::string seed = m_root / "seed";
    fs::remove_all(seed);
    fs::create_directories(seed);
    fs::copy(mountDir, seed, fs::copy_options::recursive);
    fs::create_directories(afterDir);
    // The word "sh" after the script becomes $0, so $1 is mountDir, $2 the seed, $3 the updater,
    // $4 its configuration, $5 fillFile and $6 afterDir. Set -e stops the run if the mount or copy
    // fails; it is lifted before the updater so that a failing update still has its files copied
    // out and its exit code returned. The fill ends when cat runs out of space, hence "|| true",
    // and so fillFile must lie inside mountDir.
    const std::string script =
        "set -e; mount -t tmpfs -o size=" + std::to_string(sizeKiB) +
        "k tmpfs \"$1\"; cp -a \"$2\"/. \"$1\"/; "
        "if [ -n \"$5\" ]; then cat /dev/zero > \"$5\" 2>/dev/null || true; fi; "
        "set +e; \"$3\" --config \"$4\"; rc=$?; cp -a \"$1\"/. \"$6\"/; exit $rc";
    // Spelled as a path from BinDir(), where the tools lie: from /work/bin it would be
    // ../../usr/bin/unshare.
    const std::string unshare = fs::relative("/usr/bin/unshare", BinDir()).string();
    // Root needs no user namespace (which some systems deny), others do.
    return RunTool(unshare,
                   {::geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script, "sh", mountDir, seed,
                    BinDir() + "/varnoq-update", m_root / "launcher/config_plok.ini", fillFile,
                    afterDir},
                   MachineEnvironment());
}

// The body starts with a line break, so a check of the first byte alone would not find the "<" of
// a web page.
void PublishFixture::AnswerWithLoginPage(const std::string& path) {
    testsupport::HttpRoute portal;
    portal.body = "\n<!DOCTYPE html>\n<html><head><title>Sign in to the network</title></head>"
                  "<body><a href=\"http://portal/login\">log in</a></body></html>\n";
    portal.contentType = "text/html";
    m_server.SetRoute(path, portal);
}

// Built anew on each call, so a test that changes m_driveFree between two updates alters the free
// space the second one sees.
std::map<std::string, std::string> PublishFixture::MachineEnvironment() const {
    return {{"HOME", m_root / "home"},
            {"TMP", m_root / "tmp"},
            {"VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:" + m_driveFree},
            {"VARNOQ_REGISTRY", m_root / "registry"},
            {"VARNOQ_MESSAGEBOX", "ok"}};
}

// Splits at the first colon, so "a:b:c" gives key "a" with value "b:c". Lines without a colon are
// skipped, and a repeated key keeps its last value. A final line without a line break still
// counts: end becomes the text's size and start passes it, ending the loop.
std::map<std::string, std::string> PublishFixture::Manifest(const std::string& name) const {
    std::map<std::string, std::string> values;
    std::string text = testsupport::ReadHostFile(SitePath(name));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (auto colon = line.find(':'); colon != std::string::npos)
            values[line.substr(0, colon)] = line.substr(colon + 1);
        start = end + 1;
    }
    return values;
}

// Reads the manifest afresh each time, so the answer moves on with every new release. A release
// value that is not a number makes std::stoll throw.
long long PublishFixture::LiveRelease() const {
    const auto manifest = Manifest();
    const auto it = manifest.find("release");
    return it == manifest.end() ? 0 : std::stoll(it->second);
}

// Release 0 stands for the live one, so the same call names folder 1 after a first publish and
// folder 2 after the next. Pass the number to reach an older release.
std::string PublishFixture::ReleasePath(const std::string& relative, long long release) const {
    return SiteDir() + "/varnoq-releases/" + std::to_string(release ? release : LiveRelease()) +
           "/" + relative;
}

std::string PublishFixture::Served(const std::string& relative, long long release) const {
    return "/varnoq-releases/" + std::to_string(release ? release : LiveRelease()) + "/" + relative;
}

std::vector<std::string> PublishFixture::RequestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& request : m_server.Requests())
        paths.push_back(request.path);
    return paths;
}

// Held in a local first because begin and end must come from the same vector. Order and repeats
// are lost, so use RequestedPaths() to count requests.
std::set<std::string> PublishFixture::RequestedPathSet() const {
    auto paths = RequestedPaths();
    return {paths.begin(), paths.end()};
}

void PublishFixture::ExpectInstalledAsGame() const {
    for (const auto& entry : fs::recursive_directory_iterator(GameDir())) {
        if (!entry.is_regular_file())
            continue;
        const std::string relative = fs::relative(entry.path(), GameDir()).string();
        EXPECT_EQ(testsupport::ReadHostFile(InstallDir() + "/" + relative),
                  testsupport::ReadHostFile(entry.path().string()))
            << relative;
    }
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes
// everywhere. A shorter body is a prefix of a longer one with the same seed; use different seeds
// for files that must not share content.
std::string IncompressibleContent(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string content(size, '\0');
    for (char& c : content)
        c = static_cast<char>(random());
    return content;
}

} // namespace tooltest
