#include "tests/robust/FuzzEntries.h"
#include "tests/robust/FuzzWorkspace.h"

#include "net/CurrentDownload.h"
#include "net/HttpDownloader.h"
#include "net/TransferRetry.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/support/FaultServer.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace fuzzentry {

namespace {

testsupport::FaultServer& RawHost() {
    static testsupport::FaultServer* server = [] {
        auto* s = new testsupport::FaultServer;
        s->Start();
        return s;
    }();
    return *server;
}

// A redirection may name any host. Every host but this one goes to a proxy address
// where nothing listens, so such a transfer fails at once instead of leaving the
// machine or waiting for an address that never answers.
class LoopbackOnly {
public:
    LoopbackOnly() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            m_variables.push_back(
                std::make_unique<testsupport::EnvScope>(name, "http://127.0.0.1:9"));
        // Without this exemption, requests to the test server would go to the dead proxy too, and
        // no input would be served.
        for (const char* name : {"no_proxy", "NO_PROXY"})
            m_variables.push_back(std::make_unique<testsupport::EnvScope>(name, "127.0.0.1"));
    }
    // Last set, first undone: on Windows names that differ in letter case only are one
    // variable.
    ~LoopbackOnly() {
        // A vector's own destructor promises no order for its elements, so they are popped from
        // the back.
        while (!m_variables.empty())
            m_variables.pop_back();
    }
    LoopbackOnly(const LoopbackOnly&) = delete;
    LoopbackOnly& operator=(const LoopbackOnly&) = delete;

private:
    std::vector<std::unique_ptr<testsupport::EnvScope>> m_variables;
};

// Zero is success. Only the presence of the file is compared with the code, not its content.
std::string CheckOutcome(const char* call, int code, const std::string& dest) {
    const bool present = fs::exists(dest);
    if (code != 0 && present)
        return std::string(call) + " failed with " + std::to_string(code) +
               " and left its destination";
    if (code == 0 && !present)
        return std::string(call) + " succeeded without a destination file";
    return "";
}

} // namespace

std::string HttpAnswer(const uint8_t* data, size_t size) {
    const WorkTmpScope tmp;
    const LoopbackOnly loopback;
    const std::string box = WorkRoot() + "/http";
    ResetFolder(box);
    WriteBytes(box + "/sentinel.txt", "beside the download\n");
    const std::string dest = box + "/got/file.bin";
    const std::string progressDest = box + "/file2.bin";

    testsupport::FaultServer& host = RawHost();
    testsupport::FaultAnswer answer;
    answer.fault = testsupport::Fault::Raw;
    answer.body = std::string(reinterpret_cast<const char*>(data), size);
    host.ClearRequests();
    host.SetDefaultFault(answer);

    platform::SetMessageBoxPresenter(
        [](const platform::MessageBoxRequest&) { return platform::kIdOk; });
    const auto before = TreeOf(box);
    HttpDownloader downloader;
    const std::wstring url = platform::FromUtf8(host.Url()) + L"res\\some file.bin";
    const int plain = downloader.DownloadFile(url, platform::FromHostPath(dest));
    const int progress =
        downloader.DownloadWithProgress(platform::FromHostPath(progressDest), url, -1);
    platform::SetMessageBoxPresenter(nullptr);
    downloader.CloseConnections();
    ReleaseTransferLibrary();

    // A redirection to this host comes back here; the library gives up after 30. A chain
    // that ends in a dropped connection (the host closes what the client kept open) is
    // tried again, as any cut transfer is, a bounded number of times.
    if (host.Requests().size() > 2 * 31 * RetrySchedule::kMaxCutRounds)
        return "redirections were followed without end";
    for (const std::string& problem :
         {CheckOutcome("DownloadFile", plain, dest),
          CheckOutcome("DownloadWithProgress", progress, progressDest)})
        if (!problem.empty())
            return problem;
    if (CurrentDownload::GetPath() != platform::FromHostPath(progressDest))
        return "the current download does not name the destination";
    auto after = TreeOf(box);
    after.erase("got");
    after.erase("got/file.bin");
    after.erase("file2.bin");
    return TreeChanges(before, after, "");
}

} // namespace fuzzentry
