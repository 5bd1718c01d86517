/*
 * Sets up a small machine on disk for update tests, publishes releases to its resource host, runs
 * the updater and compares the resulting files with what was published. The constructor redirects
 * the environment, starts the server and ends by recording a baseline of everything outside the
 * installation. Publish must come before a run, because it fills the served tree and keeps the
 * release from which the expected list and manifest are computed again later. After a run, one
 * check walks the installation against that release and the other compares a new snapshot with the
 * baseline.
 */
#include "tests/robust/Sandbox.h"

#include "platform/Text.h"
#include "tests/support/ZipBuilder.h"
#include "update/UpdateWorkflow.h"
#include "update/lists/InstallCheck.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using namespace testsupport;

namespace robust {

namespace {

const char* const kSentinels[] = {"home/sentinel.txt", "tmp/sentinel.txt"};
// The sibling's name begins with the installation's own name, so code that matched "tovr" as a
// mere prefix would touch this file and be caught.
const char* const kDataDriveSentinels[] = {"sentinel.txt", "tovr-sibling/sentinel.txt"};

// The data drive's entries in a snapshot (on Linux a folder of the sandbox).
constexpr const char* kDataDriveKey = "d/";

// The engine's own files in the installation besides the listed ones.
const std::set<std::string> kEngineFiles = {"launchmd5.txt",      "version.txt",
                                            "checkdirexist.text", "launcher_package.txt",
                                            "varnoq-update.lock", "varnoq-files.txt"};

bool StartsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix simply compares unequal, so no length check is needed.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What the engine may leave in TMP: its downloaded copies and its logs.
bool AllowedInTmp(const std::string& name) {
    // The run's temporary copies carry the installation's key ("varnoq-<key>-version.txt").
    return StartsWith(name, "varnoq-") || (StartsWith(name, "tovr_log_") && name.ends_with(".txt"));
}

} // namespace

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string LaunchListText(const Release& release) {
    std::string text;
    // The map iterates in path order, so equal releases give identical bytes. Publishing, the
    // manifest's digest and the installation check all rely on that.
    for (const auto& [path, content] : release.files)
        text += path + ":" + Md5Hex(content) + "\n";
    return text;
}

Sandbox::Sandbox() {
    for (const char* dir : {"home", "tmp", "d", "registry", "host/res"})
        fs::create_directories(m_root / dir);
#ifdef _WIN32
    m_home = std::make_unique<EnvScope>("USERPROFILE", WindowsForm(m_root / "home"));
    m_tmp = std::make_unique<EnvScope>("TMP", WindowsForm(m_root / "tmp"));
#else
    m_home = std::make_unique<EnvScope>("HOME", m_root / "home");
    m_tmp = std::make_unique<EnvScope>("TMP", m_root / "tmp");
    m_drives = std::make_unique<EnvScope>("VARNOQ_DRIVES", "D=" + (m_root / "d") + ":fixed:20G");
    m_registry = std::make_unique<EnvScope>("VARNOQ_REGISTRY", m_root / "registry");
#endif
    m_box = std::make_unique<EnvScope>("VARNOQ_MESSAGEBOX", "ok");
    for (const char* sentinel : kSentinels)
        WriteHostFile(m_root / sentinel, std::string("sentinel ") + sentinel + "\n");
    for (const char* sentinel : kDataDriveSentinels)
        WriteHostFile(DataDriveHost(sentinel), std::string("sentinel D:/") + sentinel + "\n");

    server.ServeFolder(m_root / "host");
    // ASSERT macros cannot be used in a constructor, so a failed start is recorded as a test
    // failure and construction continues.
    EXPECT_TRUE(server.Start());
    config.ResourceHost = platform::FromUtf8(server.Url());
    config.VersionFileName = L"version.txt";
    config.Path = L"tovr";
    // Repeats the three settings of config above for a run that reads them from a file. Change
    // both together.
    WriteHostFile(ConfigHost(),
                  "ResourceHost=" + server.Url() + "\nVersionFileName=version.txt\nPath=tovr\n");
    // Taken last, so that the folders, sentinels and configuration file written above belong to
    // the baseline and do not count as changes.
    m_baseline = SnapshotOutside();
}

Sandbox::~Sandbox() {
    // Members are destroyed in reverse order, so m_root goes before server. Stopping here ends the
    // serving while the served folder still exists.
    server.Stop();
}

std::string Sandbox::DataDriveHost(const std::string& relative) const {
#ifdef _WIN32
    return std::string(TestDataDrive::kRoot) + "/" + Slashes(relative);
#else
    return m_root / ("d/" + Slashes(relative));
#endif
}

std::string Sandbox::InstallHost(const std::string& relative) const {
    return DataDriveHost("tovr/" + relative);
}

std::string Sandbox::ResourceHost(const std::string& relative) const {
    return m_root / ("host/res/" + Slashes(relative));
}

std::string Sandbox::ConfigHost() const {
    return m_root / "config_plok.ini";
}

std::string Sandbox::TmpHost() const {
    return m_root / "tmp";
}

std::string Sandbox::PublishedManifest() const {
    std::string streamingLines;
    // Selects the streamed assets whatever their letter case and builds lines in the launch list's
    // format, so mainclient changes only when one of those files does.
    for (const auto& [path, content] : m_published.files)
        if (StartsWith(Lower(path), "stepora_data\\streamingassets\\"))
            streamingLines += path + ":" + Md5Hex(content) + "\n";
    const std::string package =
        ResourceHost("vornet_" + std::to_string(m_published.mainmini) + ".zip");
    // The package size is read from disk and rounded up to whole KiB: 1024 bytes give 2047 / 1024
    // = 1, and 1025 give 2048 / 1024 = 2. The package must therefore exist here and stay unchanged
    // until the installation check, which builds this text again.
    return "mainmini:" + std::to_string(m_published.mainmini) +
           "\nmainclient:" + Md5Hex(streamingLines) +
           "\nlaunchmd5:" + Md5Hex(LaunchListText(m_published)) +
           "\nfilesize:" + std::to_string((HostFileSize(package) + 1023) / 1024) +
           "\ncdn:" + server.Url() + "res/\n";
}

void Sandbox::Publish(const Release& release) {
    // Stored first because PublishedManifest reads m_published further down.
    m_published = release;
    const std::string res = m_root / "host/res";
    // Clears the previous release, so files it alone had, or a package under another number, can
    // no longer be fetched.
    fs::remove_all(res);
    fs::create_directories(res);
    ZipBuilder zip(res + "/vornet_" + std::to_string(release.mainmini) + ".zip");
    for (const auto& [path, content] : release.files) {
        WriteHostFile(res + "/" + Slashes(path), content);
        // Large test files are random bytes: storing them spares a useless deflate.
        zip.AddFile(Slashes(path), content, content.size() < (1u << 20));
    }
    // The archive has to be finished before PublishedManifest measures it. If closing fails,
    // ASSERT leaves the method before the list and manifest are written.
    ASSERT_TRUE(zip.Close());
    WriteHostFile(res + "/launchmd5.txt", LaunchListText(release));
    WriteHostFile(m_root / "host/version.txt", PublishedManifest());
}

void Sandbox::RunInProcess() {
    // A new workflow for each run, so no queue or other member state carries over from an earlier
    // one.
    UpdateWorkflow workflow(config);
    workflow.Run();
}

::testing::AssertionResult Sandbox::InstallMatchesPublished() const {
    std::ostringstream problems;
    // Collects the permitted names with forward slashes, the form in which the walk below looks
    // them up.
    std::set<std::string> expected = kEngineFiles;
    for (const auto& [path, content] : m_published.files) {
        expected.insert(Slashes(path));
        const std::string host = InstallHost(path);
        if (!HostExists(host))
            problems << "  missing: " << path << "\n";
        else if (Md5Hex(ReadHostFile(host)) != Md5Hex(content))
            problems << "  wrong content: " << path << "\n";
    }
    if (ReadHostFile(InstallHost("launchmd5.txt")) != LaunchListText(m_published))
        problems << "  installed launch list differs from the published one\n";
    if (ReadHostFile(InstallHost("version.txt")) != PublishedManifest())
        problems << "  installed manifest differs from the published one\n";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(InstallHost(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory())
            continue;
        const std::string relative =
            fs::relative(it->path(), InstallHost()).lexically_normal().generic_string();
        // Accepts such names only at the top level: "version.txt.copy.a1" passes, "data/x.copy.a1"
        // is reported as extra.
        const bool copyLeftover = m_allowCopyLeftovers &&
                                  relative.find(".copy.") != std::string::npos &&
                                  relative.find('/') == std::string::npos;
        if (!expected.contains(relative) && !m_allowedLeftovers.contains(relative) && !copyLeftover)
            problems << "  extra file in the installation: " << relative << "\n";
    }
    // Uses the engine's own form of the path, so this check also goes through the drive mapping
    // instead of the host path.
    if (!CheckInstalledLaunchFiles(L"D:\\tovr\\").Complete())
        problems << "  the engine's own install check fails\n";
    if (problems.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "installation differs from the release:\n"
                                         << problems.str();
}

std::map<std::string, std::string> Sandbox::SnapshotOutside() const {
    std::map<std::string, std::string> snapshot;
    SnapshotFolder(m_root.Path(), "", snapshot);
#ifdef _WIN32
    // Here the data drive lies outside m_root and needs its own walk. The prefix gives its entries
    // the same "d/" keys as on Linux.
    SnapshotFolder(DataDriveHost(""), kDataDriveKey, snapshot);
#endif
    return snapshot;
}

// Every entry below folder (keyed prefix + relative path with slashes), except the
// resource host and the installation.
void Sandbox::SnapshotFolder(const std::string& folder, const std::string& prefix,
                             std::map<std::string, std::string>& snapshot) const {
    const fs::path root(folder);
    const fs::path host = m_root / "host";
    // Not InstallHost(), whose result ends in a slash: a path with a trailing slash would not
    // equal the iterator's entry.
    const fs::path install = DataDriveHost("tovr");
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path() == host || it->path().lexically_normal() == install.lexically_normal()) {
            // Without this the walk would skip the folder's own entry but still descend into it.
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative =
            prefix + fs::relative(it->path(), root).lexically_normal().generic_string();
        // Links are tested first because is_directory follows them and would record a link to a
        // folder as "folder".
        if (it->is_symlink())
            snapshot[relative] = "symlink";
        else if (it->is_directory())
            snapshot[relative] = "folder";
        else
            snapshot[relative] = Md5Hex(ReadHostFile(it->path().string()));
    }
}

::testing::AssertionResult Sandbox::NothingWrittenOutside() const {
    std::ostringstream problems;
    const std::map<std::string, std::string> now = SnapshotOutside();
    auto allowed = [](const std::string& relative) {
        if (StartsWith(relative, "registry/") || relative == "d/tovr")
            return true;
        // Position 4 is just past "tmp/", so "tmp/varnoq-a" is allowed while "tmp/sub/varnoq-a" is
        // not.
        return StartsWith(relative, "tmp/") && relative.find('/', 4) == std::string::npos &&
               AllowedInTmp(relative.substr(4));
    };
    for (const auto& [path, digest] : now) {
        const auto before = m_baseline.find(path);
        if ((before == m_baseline.end() || before->second != digest) && !allowed(path))
            problems << "  written: " << path << "\n";
    }
    // Removals have no exceptions: whatever was in the baseline must still be there, even below
    // tmp or registry.
    for (const auto& [path, digest] : m_baseline)
        if (!now.contains(path))
            problems << "  removed: " << path << "\n";
    if (problems.str().empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "outside the installation:\n" << problems.str();
}

} // namespace robust
