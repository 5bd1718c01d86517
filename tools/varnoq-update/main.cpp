// varnoq-update: one update run of the launcher's engine, without a window.
#include "CHeadlessWindows.h"
#include "CommandLine.h"
#include "ProgressDisplay.h"

#include "app/LoadLauncherConfig.h"
#include "platform/Console.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/ProgramArguments.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "sys/FileHelpers.h"
#include "sys/Log.h"
#include "sys/ProgramVersion.h"
#include "update/UpdateWorkflow.h"
#include "update/lists/InstallCheck.h"
#include "update/lists/LaunchListEntry.h"
#include "update/signed/ReleaseKey.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitComplete = 0;
constexpr int kExitIncomplete = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& text) {
    std::fprintf(stderr, "varnoq-update: %s\n(see varnoq-update --help)\n", text.c_str());
    return kExitUsage;
}

struct UpdateOutcome {
    std::wstring installDir;
    bool succeeded = false;
    std::wstring failureReason;
    int64_t signedRelease = 0; // the release whose signed list every file matched, else 0
    size_t signedFiles = 0;
    size_t checkedFiles = 0;                 // files the run checked against the list it committed
    std::vector<std::wstring> foundBroken{}; // missing or damaged at the run's start
};

// Runs the engine once on a worker while this thread runs the message loop.
UpdateOutcome RunUpdate(const LauncherConfig& config, ProgressDisplay& display, bool repair) {
    platform::SetMessageBoxPresenter([&display](const platform::MessageBoxRequest& request) {
        display.PrintLine("messagebox: " + platform::ToUtf8(request.text));
        // Nobody can answer; a question is declined, which is the cautious answer.
        return request.buttons == platform::MessageBoxButtons::Ok ? platform::kIdOk
                                                                  : platform::kIdNo;
    });
    CHeadlessMainWindow mainWindow(display);
    platform::SetMainWindow(&mainWindow);
    UpdateWorkflow workflow(config);
    workflow.SetRepair(repair);
    platform::WorkerThread worker;
    const bool started = worker.Create(
        [&workflow, &mainWindow] {
            const unsigned code = WorkflowThreadProc(&workflow);
            // A window the system could not make takes no message: the loop still ends.
            if (!platform::PostMessage(&mainWindow, WM_WORKER_DONE, 0, 0))
                platform::PostQuitMessage(0);
            return code;
        },
        false);
    if (started)
        platform::RunMessageLoop();
    worker.Wait();
    platform::SetMainWindow(nullptr);
    platform::SetMessageBoxPresenter(nullptr);
    display.Finish();
    if (!started)
        return {workflow.InstallDir(), false, L"the update could not be started"};
    UpdateOutcome outcome{workflow.InstallDir(), workflow.Succeeded(), workflow.FailureReason()};
    outcome.checkedFiles = workflow.FilesCheckedAgainstCommittedList();
    outcome.foundBroken = workflow.FilesFoundBroken();
    const SignedReleaseState& signedRelease = workflow.SignedRelease();
    if (signedRelease.accepted && signedRelease.filesVerified) {
        outcome.signedRelease = signedRelease.manifest.release;
        outcome.signedFiles = signedRelease.files.size();
    }
    return outcome;
}

int ReportInstall(const std::wstring& installDir) {
    const InstallCheckResult check = CheckInstalledLaunchFiles(installDir);
    const std::string hostDir = platform::ToHostPath(installDir);
    if (!check.listFound) {
        std::fprintf(stderr, "varnoq-update: no installed launch list in %s\n", hostDir.c_str());
        return kExitIncomplete;
    }
    for (const std::wstring& path : check.failedPaths)
        std::fprintf(stderr, "varnoq-update: missing or damaged: %s\n",
                     platform::ToUtf8(path).c_str());
    if (!check.failedPaths.empty()) {
        std::fprintf(stderr, "varnoq-update: %zu of %zu file(s) missing or damaged in %s\n",
                     check.failedPaths.size(), check.checkedFiles, hostDir.c_str());
        return kExitIncomplete;
    }
    std::fprintf(stderr, "varnoq-update: %zu file(s) installed and checked in %s\n",
                 check.checkedFiles, hostDir.c_str());
    return kExitComplete;
}

} // namespace

int main(int argc, char** argv) {
    // Before the first output: UTF-8 names, and the live bar only where it shows.
    const bool terminal = platform::PrepareConsole();
    // The arguments as UTF-8 (on Windows from the system's wide command line), in the
    // argv shape the parser reads.
    std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    std::vector<char*> argumentPointers{argc > 0 ? argv[0] : nullptr};
    for (std::string& argument : arguments)
        argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);
    const UpdateToolOptions options = ParseUpdateToolCommandLine(
        static_cast<int>(argumentPointers.size() - 1), argumentPointers.data());
    if (options.action == UpdateToolOptions::Action::Help) {
        std::fputs(UpdateToolUsage(), stdout);
        return kExitComplete;
    }
    if (options.action == UpdateToolOptions::Action::Version) {
        std::printf("varnoq-update %s\n", kProgramVersion);
        return kExitComplete;
    }
    if (options.action == UpdateToolOptions::Action::UsageError)
        return UsageError(options.error);

    const std::wstring configPath = options.configHostPath.empty()
                                        ? GetModuleDirectory() + L"\\config_plok.ini"
                                        : platform::FromHostPath(options.configHostPath);
    if (!CanOpenForReading(configPath))
        return UsageError("cannot read the configuration file " + platform::ToHostPath(configPath));
    LauncherConfig config;
    ReadLauncherConfig(configPath, config);
    if (config.ResourceHost.empty())
        return UsageError("the configuration " + platform::ToHostPath(configPath) +
                          " names no ResourceHost");

    ProgressDisplay display(terminal);
    if (ChooseRootKeyText(config.ReleaseRootKey, config.ReleaseKey).text.empty())
        std::fprintf(
            stderr,
            "varnoq-update: no ReleaseKey or ReleaseRootKey is configured: the release is not "
            "authenticated, and files are checked only against the resource "
            "host's own MD5 list\n");
    const UpdateOutcome outcome = RunUpdate(config, display, options.repair);
    CloseLog();
    if (options.repair) {
        for (const std::wstring& path : outcome.foundBroken)
            std::fprintf(stderr, "varnoq-update: repair: %s %s\n",
                         outcome.succeeded ? "fetched again:" : "missing or damaged:",
                         platform::ToUtf8(path).c_str());
        std::fprintf(stderr, "varnoq-update: repair: %zu file(s) were missing or damaged%s\n",
                     outcome.foundBroken.size(),
                     outcome.foundBroken.empty() ? ""
                     : outcome.succeeded         ? ", all fetched again"
                                                 : "; the run failed");
    }
    // Every file was just checked against the signed list: no second reading.
    if (outcome.succeeded && outcome.signedRelease > 0) {
        std::fprintf(stderr,
                     "varnoq-update: %zu file(s) installed and verified against signed release "
                     "%lld in %s\n",
                     outcome.signedFiles, static_cast<long long>(outcome.signedRelease),
                     platform::ToHostPath(outcome.installDir).c_str());
        return kExitComplete;
    }
    // The run has just checked every file of the list it committed, in this process:
    // the same check again would find the same (and answer from the same digests).
    if (outcome.succeeded && outcome.checkedFiles > 0) {
        std::fprintf(stderr, "varnoq-update: %zu file(s) installed and checked in %s\n",
                     outcome.checkedFiles, platform::ToHostPath(outcome.installDir).c_str());
        return kExitComplete;
    }
    const int installed = ReportInstall(outcome.installDir);
    if (outcome.succeeded)
        return installed;
    std::fprintf(stderr, "varnoq-update: the update failed: %s\n",
                 platform::ToUtf8(outcome.failureReason).c_str());
    return kExitIncomplete;
}
