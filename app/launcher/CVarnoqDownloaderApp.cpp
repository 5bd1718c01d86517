#include "app/launcher/CVarnoqDownloaderApp.h"

#include "BuildSettings.h"
#include "app/LoadLauncherConfig.h"
#include "app/OldInstallCleanup.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/Thread.h"
#include "sys/FileHelpers.h"
#include "sys/InstallLocation.h"
#include "sys/Log.h"
#include "sys/ProcessHelpers.h"
#include "ui/CBGDialog.h"
#include "update/selfupdate/SelfUpdate.h"

#include <memory>

CVarnoqDownloaderApp::CVarnoqDownloaderApp() {
    LoadLauncherConfig(m_config);
}

bool CVarnoqDownloaderApp::InitInstance(const std::wstring& commandLineTail,
                                        const std::vector<std::string>& arguments) {
    // The game's own folders are never taken for leftovers, whatever Path names.
    CleanupOldInstallations(
        {ReadInstallPath(InstallFolderName(m_config.Path)), GetModuleDirectory()});
    // One launcher per user at a time. A newer copy ends an older running one of the
    // same program file rather than giving way to it, and waits for it to be gone; a
    // launcher it may not end (another folder's) keeps running and this one gives way.
    platform::UserLock oneLauncher(L"Varnoq.Downloader");
    if (!oneLauncher.Held()) {
        TerminateProcessByName(platform::GetModuleFileName(), platform::GetCurrentProcessId());
        if (!oneLauncher.Wait(kOlderCopyWaitMs)) {
            LogText(L"another launcher of this user is running; this one gives way");
            return false;
        }
    }
    // Before the window: a newer signed launcher takes this one's place and starts with
    // the same arguments and folder; this one then ends. Anything else runs on.
    const std::wstring program = platform::GetModuleFileName();
    RemoveReplacedLauncher(program);
    SelfUpdateRequest request;
    request.resourceHost = m_config.ResourceHost;
    request.versionFileName = m_config.VersionFileName;
    request.releaseKey = m_config.ReleaseKey;
    request.releaseRootKey = m_config.ReleaseRootKey;
    // Where the game was installed, as the update finds it; a game not installed yet has
    // no record to read, and the update's search for a new place is not done before the
    // window.
    request.installDir = m_config.AllClient ? GetModuleDirectory()
                                            : ReadInstallPath(InstallFolderName(m_config.Path));
    request.minimumRelease = m_config.MinimumRelease;
    request.ownVersion = VARNOQ_LAUNCHER_VERSION;
    request.program = program;
    request.arguments = arguments;
    platform::GetCurrentDirectory(request.workDir);
    if (UpdateLauncher(request) == SelfUpdateOutcome::Restarted)
        return false;
    ParseCommandLine(m_params, commandLineTail);

    auto dialog = std::make_unique<CBGDialog>(m_config);
    platform::SetMainWindow(dialog.get());
    dialog->DoModal();

    // The run can also end through the background window itself; a worker still
    // running then is let go like at quit. An abandoned worker still uses the
    // windows' objects, so the process ends before anything is torn down.
    dialog->LauncherDlg().ReleaseWorker();
    if (platform::WorkerThread::AnyAbandoned())
        platform::ExitProcessNow(0);
    platform::SetMainWindow(nullptr);
    dialog.reset();
    return false;
}

int CVarnoqDownloaderApp::ExitInstance() {
    CloseLog();
    return 0;
}
