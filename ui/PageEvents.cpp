// The page's command addresses and its requests for new windows.
#include "ui/CVarnoqDownloaderDlg.h"

#include "platform/Process.h"
#include "sys/AppMessageBox.h"
#include "sys/Log.h"
#include "ui/NavigationFromReport.h"
#include "ui/NavigationRoute.h"
#include "ui/PageCommandSource.h"
#include "ui/PageCommands.h"
#include "ui/ScriptAddress.h"
#include "ui/WebOrigin.h"

const std::wstring& CVarnoqDownloaderDlg::CommandOrigin() const {
    return m_strOperatorOrigin;
}

void CVarnoqDownloaderDlg::OnBeforeNavigateReported(const platform::ui::ReportedNavigation& report,
                                                    bool& cancel) {
    OnBeforeNavigate2(NavigationFromReport(report), cancel);
}

bool CVarnoqDownloaderDlg::MayUseHostObject(const platform::ui::ViewDocuments& view) {
    return ::MayUseHostObject(view, CommandOrigin());
}

void CVarnoqDownloaderDlg::RouteOtherNavigation(const platform::ui::Navigation& navigation,
                                                bool& cancel) {
    std::vector<std::wstring> ownOrigins{CommandOrigin()};
    if (const std::wstring page = WebOriginOf(m_strPageUrl); !page.empty())
        ownOrigins.push_back(page);
    const NavigationRouting routing = RouteNavigation(navigation, ownOrigins, m_strPageUrl);
    if (routing.route == NavigationRoute::Load)
        return;
    cancel = true;
    LogText(L"navigation " + navigation.url +
            (routing.route == NavigationRoute::ToBrowser ? L" handed to the browser: "
                                                         : L" refused: ") +
            routing.why);
    if (routing.route == NavigationRoute::ToBrowser)
        HandToBrowser(navigation.url);
}

void CVarnoqDownloaderDlg::HandToBrowser(const std::wstring& url) {
    // The desktop's browser stands for Internet Explorer; a page opening windows in a
    // loop gets a few, not a browser per iteration.
    const HandOffLimiter::Clock::time_point now = HandOffLimiter::Clock::now();
    if (m_browserHandOffs.HasRoom(now) && platform::OpenInDefaultBrowser(url))
        m_browserHandOffs.Count(now);
}

void CVarnoqDownloaderDlg::OnBeforeNavigate2(const platform::ui::Navigation& navigation,
                                             bool& cancel) {
    const PageCommand command = MatchPageCommand(navigation.url, CommandOrigin());
    if (command == PageCommand::None) {
        // A page on another host than the configured one: the operator sees why nothing
        // happened.
        std::wstring elsewhere;
        if (const PageCommand other =
                MatchCommandElsewhere(navigation.url, CommandOrigin(), elsewhere);
            other != PageCommand::None)
            LogText(std::wstring(L"page command ") + PageCommandPath(other) +
                    L" ignored: it is on " + elsewhere + L", not on the operator's origin " +
                    CommandOrigin() + L" (OperatorWebOrigin in config_plok.ini)");
        RouteOtherNavigation(navigation, cancel);
        return;
    }
    // Any page or frame can navigate to a command address; only the operator's page
    // commands the launcher. The rest is stopped (the address may carry login data).
    const std::wstring refused = WhyCommandRefused(navigation, CommandOrigin());
    if (!refused.empty()) {
        LogText(std::wstring(L"page command ") + PageCommandPath(command) + L" refused: " +
                refused);
        cancel = true;
        return;
    }
    switch (command) {
    case PageCommand::StartGame:
        if (m_bDownloadComplete) {
            m_strGameUrl = navigation.url;
            StartGame(navigation.url);
            cancel = true;
        } else if (m_bDownloadFailed) {
            // The game is not in a state to start; the page stays for a retry.
            AppMessageBoxOk(L"The game could not be updated: " + m_strFailureReason +
                            L".\nTry again, or restart the launcher.");
            cancel = true;
        } else {
            AppMessageBoxOk(L"请等待下载完成!");
        }
        break;
    case PageCommand::Retry:
        // Only a failed run is repeated; the page stays and hears the new run.
        if (m_bDownloadFailed)
            RetryUpdate();
        else
            LogText(L"page command /retry ignored: no failed update");
        cancel = true;
        break;
    case PageCommand::Pause:
        OnPauseCommand();
        cancel = true;
        break;
    case PageCommand::Resume:
        OnResumeCommand();
        cancel = true;
        break;
    case PageCommand::Limit:
        OnLimitCommand(navigation.url);
        cancel = true;
        break;
    case PageCommand::Repair:
        // Once the run has ended (complete or failed): every installed file is checked and
        // what is missing or damaged fetched again; the page hears the new run.
        if (m_bDownloadComplete || m_bDownloadFailed)
            RepairInstall();
        else
            LogText(L"page command /repair ignored: an update is running");
        cancel = true;
        break;
    case PageCommand::Exit:
        // The navigation goes on, but the launcher may be gone before its request is
        // sent: the log is where an operator sees why it quit.
        LogText(L"page command /exit: quitting");
        OnCancel();
        break;
    case PageCommand::Minimize:
        Minimize();
        break;
    case PageCommand::None:
        break;
    }
}

void CVarnoqDownloaderDlg::OnNewWindow3(const std::wstring& url, bool& cancel) {
    const NavigationRouting routing = RouteNewWindow(url, CommandOrigin());
    if (routing.route == NavigationRoute::Load)
        return; // the control opens script-made windows itself
    cancel = true;
    if (routing.route == NavigationRoute::ToBrowser) {
        HandToBrowser(url);
        return;
    }
    // A command's address may hold the player's login data: it is not written out.
    LogText(L"new window refused: " + routing.why);
}
