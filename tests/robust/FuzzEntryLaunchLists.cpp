#include "tests/robust/FuzzEntries.h"
#include "tests/robust/FuzzWorkspace.h"

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "sys/FileHelpers.h"
#include "tests/support/FaultServer.h"
#include "update/UpdateWorkflow.h"
#include "update/digests/FileMd5.h"
#include "update/lists/LaunchListEntry.h"
#include "update/manifest/HostTextFile.h"
#include "update/records/EngineRecordNames.h"
#include "update/records/RunTempNames.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

// The workflow keeps its installation folder and queue to itself; this hook, which
// its header names for tests, sets and reads them.
class UpdateWorkflowTest {
public:
    static void SetInstallDir(UpdateWorkflow& workflow, const std::wstring& dir) {
        workflow._installDir = dir;
    }
    static const auto& Queue(const UpdateWorkflow& workflow) { return workflow._downloadQueue; }
    static const auto& FailedFetches(const UpdateWorkflow& workflow) {
        return workflow._failedFetches;
    }
};

namespace fuzzentry {

namespace {

testsupport::FaultServer& Host() {
    static testsupport::FaultServer* server = [] {
        auto* s = new testsupport::FaultServer;
        s->Start();
        return s;
    }();
    return *server;
}

// Paths this harness itself may create files for: plain names below the installation.
// What the engine fetches, checks and deletes: safe paths that do not name its records.
bool Installable(const std::wstring& path) {
    return IsSafeLaunchPath(path) && !NamesEngineRecord(path, L"version.txt");
}

bool PlainRelativePath(const std::string& path) {
    if (path.empty() || path.size() > 200 || path.front() == '\\')
        return false;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('\\', begin);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.' &&
                c != ' ')
                return false;
        begin = end + 1;
    }
    return true;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += static_cast<char>(c);
    return out;
}

std::vector<std::string> Sections(const std::string& bytes) {
    std::vector<std::string> sections;
    const std::string separator = kSectionSeparator;
    size_t begin = 0;
    while (sections.size() < 2) {
        const size_t end = bytes.find(separator, begin);
        if (end == std::string::npos)
            break;
        sections.push_back(bytes.substr(begin, end - begin));
        begin = end + separator.size();
    }
    sections.push_back(bytes.substr(std::min(begin, bytes.size())));
    while (sections.size() < 3)
        sections.emplace_back();
    return sections;
}

// Boxes of failed transfers are answered at once and kept quiet.
class QuietBoxes {
public:
    QuietBoxes() {
        platform::SetMessageBoxPresenter(
            [](const platform::MessageBoxRequest&) { return platform::kIdOk; });
    }
    ~QuietBoxes() { platform::SetMessageBoxPresenter(nullptr); }
};

} // namespace

std::string LaunchLists(const uint8_t* data, size_t size) {
    const std::vector<std::string> sections =
        Sections(std::string(reinterpret_cast<const char*>(data), size));
    const std::string& saved = sections[0];
    const std::string& published = sections[1];
    const std::string& control = sections[2];

    const WorkTmpScope tmp;
    const std::string box = WorkRoot() + "/lists";
    const std::string install = box + "/install";
    ResetFolder(install);
    WriteBytes(box + "/sentinel.txt", "outside the installation\n");
    const std::wstring installDir = platform::FromHostPath(install) + L"\\";
    std::error_code ec;
    fs::remove(platform::ToHostPath(RunTempPath(installDir, L"launchmd5.txt")), ec);
    WriteBytes(install + "/launchmd5.txt", saved);

    // The installation: per saved entry (in list order) a file, a folder or nothing.
    KeyValueMap savedMap;
    ReadHostTextFile(installDir + L"\\launchmd5.txt", savedMap, L':', kLaunchListLimits);
    size_t controlIndex = 1;
    for (const auto& [path, md5] : savedMap) {
        const unsigned char how = controlIndex < control.size() ? control[controlIndex] : 1;
        ++controlIndex;
        const std::string narrow = Narrow(path);
        std::string lower = narrow;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!PlainRelativePath(narrow) || lower == "launchmd5.txt" || how % 3 == 0)
            continue;
        // Made through the platform layer, as the engine makes files: names that differ
        // only in letter case name one file there, as on the players' file systems.
        const std::wstring local = installDir + path;
        if (how % 3 == 1) {
            const size_t slash = local.rfind(L'\\');
            CreateDirectoryChain(local.substr(0, slash));
            platform::FileStream file = platform::OpenFile(local, "wb");
            const std::string content = "installed " + narrow;
            if (file)
                std::fwrite(content.data(), 1, content.size(), file.get());
        } else {
            CreateDirectoryChain(local);
        }
    }

    // The host: the published list, and every other path answered one way.
    testsupport::FaultServer& host = Host();
    host.ClearFaults();
    host.ClearRequests();
    testsupport::FaultAnswer list;
    list.body = published;
    host.SetFault("/launchmd5.txt", list);
    testsupport::FaultAnswer others;
    const unsigned char mode = control.empty() ? 0 : control[0];
    if (mode % 3 == 0) {
        others.body = "fetched file\n";
    } else if (mode % 3 == 1) {
        others.body = "fetched file\n";
        others.fault = testsupport::Fault::CutAfter;
        others.bytes = 4;
    } else {
        others.fault = testsupport::Fault::Status;
        others.status = 404;
    }
    host.SetDefaultFault(others);

    const auto before = TreeOf(box);
    QuietBoxes quiet;
    LauncherConfig config;
    config.ResourceHost = platform::FromUtf8(host.Url());
    config.VersionFileName = L"version.txt";
    UpdateWorkflow workflow(config);
    UpdateWorkflowTest::SetInstallDir(workflow, installDir);

    // Missing: exactly the safe saved entries whose file cannot be opened.
    KeyValueMap expectedMissing;
    for (const auto& [path, md5] : savedMap)
        if (Installable(path) && !CanOpenForReading(installDir + path))
            expectedMissing[path] = md5;
    const KeyValueMap missing = workflow.FindMissingLaunchFiles();
    if (missing != expectedMissing)
        return "the missing files are not the safe saved entries that cannot be opened";

    std::wstring listPath;
    bool savedFound = false;
    workflow.CompareLaunchLists(installDir, listPath, savedFound);
    if (!savedFound)
        return "the saved list was not found";
    KeyValueMap publishedMap;
    ReadHostTextFile(listPath, publishedMap, L':', kLaunchListLimits);
    // Queued: the safe new and changed entries in key order, then the safe unchanged
    // entries whose file cannot be opened.
    std::deque<std::pair<std::wstring, std::wstring>> expectedQueue;
    const KeyValueMap changed = DiffKeyValueMaps(publishedMap, savedMap);
    for (const auto& [path, md5] : changed)
        if (Installable(path))
            expectedQueue.emplace_back(path, md5);
    for (const auto& [path, md5] : publishedMap)
        if (!changed.contains(path) && Installable(path) && !CanOpenForReading(installDir + path))
            expectedQueue.emplace_back(path, md5);
    if (UpdateWorkflowTest::Queue(workflow) != expectedQueue)
        return "the queue is not the changed entries, then the absent unchanged ones";

    workflow.DownloadQueuedFiles();
    if (!UpdateWorkflowTest::Queue(workflow).empty())
        return "the queue is not empty after the downloads";
    workflow.VerifyLaunchFiles(listPath);
    for (const auto& [path, md5] : publishedMap) {
        if (!Installable(path) || !CanOpenForReading(installDir + path))
            continue;
        // A file whose fetch failed keeps its installed copy on purpose.
        if (UpdateWorkflowTest::FailedFetches(workflow).contains(path))
            continue;
        std::wstring digest;
        if (ComputeFileMd5(installDir + path, digest) != FileMd5Result::Computed ||
            !Md5TextMatches(md5, digest))
            return "a listed file with another digest survived the check";
    }

    // Nothing below the harness's folder changed but the installation, and TMP holds
    // only the engine's downloaded list and log.
    std::string changes = TreeChanges(before, TreeOf(box), "install");
    for (const auto& entry : fs::directory_iterator(WorkRoot() + "/tmp", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("varnoq-") && !name.starts_with("tovr_log_"))
            changes += "written outside: tmp/" + name + "\n";
    }
    return changes;
}

} // namespace fuzzentry
