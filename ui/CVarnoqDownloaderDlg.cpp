#include "ui/CVarnoqDownloaderDlg.h"

#include "net/CurrentDownload.h"
#include "net/RunProgress.h"
#include "net/TransferRetry.h"
#include "sys/AppMessageBox.h"
#include "sys/Log.h"
#include "sys/WindowMessages.h"
#include "ui/CloseQuestion.h"
#include "ui/PageCommands.h"
#include "ui/Pixels.h"
#include "ui/ProgressPercent.h"
#include "ui/ResourceIds.h"
#include "ui/SwallowedMessages.h"
#include "update/records/RunMemory.h"

#include <algorithm>
#include <chrono>

namespace {

// Process-wide: cleared when the launcher quits; while false every tick is dropped.
bool g_bTimersEnabled = true;
// The highest percentage handed to the page so far; never reset.
int s_nLastPercent = 0;

} // namespace

CVarnoqDownloaderDlg::CVarnoqDownloaderDlg(const LauncherConfig& config)
    : m_config(config), m_strPageUrl(config.ServerListPage),
      m_strOperatorOrigin(ChooseOperatorWebOrigin(config.OperatorWebOrigin)), m_workflow(config),
      m_browserHandOffs(4, std::chrono::seconds(5)) {}

CVarnoqDownloaderDlg::~CVarnoqDownloaderDlg() {
    platform::KillTimer(this, IDT_FINISH_POLL);
    platform::KillTimer(this, IDT_BUTTON_HOVER);
    platform::KillTimer(this, IDT_RELINK);
}

void CVarnoqDownloaderDlg::DoDataExchange() {
    const Rect& web = m_config.WebRect;
    m_browser.Create(*this, 0, 0, Pixels(int64_t{web.right} - web.left),
                     Pixels(int64_t{web.bottom} - web.top), this);
}

bool CVarnoqDownloaderDlg::OnInitDialog() {
    DoDataExchange();
    PlaceButton(m_btnClose, IDC_BTN_CLOSE, m_config.ShowClose, m_config.CloseRect, IDB_CLOSE_NORMAL,
                IDB_CLOSE_FOCUSED);
    PlaceButton(m_btnMinimize, IDC_BTN_MINIMIZE, m_config.ShowMinimize, m_config.MinimizeRect,
                IDB_MINIMIZE_NORMAL, IDB_MINIMIZE_FOCUSED);
    platform::SetTimer(this, IDT_BUTTON_HOVER, 200);
    platform::SetTimer(this, IDT_FINISH_POLL, 1000);
    // The page sits on the picture's web area; the top rows the offset reaches above
    // the window are cut off.
    const Rect& web = m_config.WebRect;
    m_browser.MoveWindow(0, Pixels(-int64_t{m_config.WithCloseOffset.y}),
                         Pixels(int64_t{web.right} - web.left),
                         Pixels(int64_t{web.bottom} - web.top));
    // The dialog's own background is the transparent key colour.
    SetKeyColourTransparent();
    ShowMainBrowser();
    StartWorker();
    return true;
}

void CVarnoqDownloaderDlg::PlaceButton(platform::ui::BitmapButton& button, int id, bool show,
                                       const Rect& rect, int normalId, int focusedId) {
    button.Create(*this, id);
    if (!show) {
        button.ShowWindow(false);
        return;
    }
    button.LoadBitmaps(normalId, normalId, focusedId, 0);
    button.MoveWindow(rect.left, rect.top, Pixels(int64_t{rect.right} - rect.left),
                      Pixels(int64_t{rect.bottom} - rect.top));
    button.ShowWindow(true);
}

void CVarnoqDownloaderDlg::StartWorker() {
    m_pWorkerThread = nullptr;
    // A thread object of an earlier run has ended; replacing it joins it.
    m_workerThread = std::make_unique<platform::WorkerThread>();
    const auto run = [this] {
        const unsigned code = WorkflowThreadProc(&m_workflow);
        // The launcher waits on for the player: the run's leftovers go now.
        ReleaseRunMemory();
        return code;
    };
    if (!m_workerThread->Create(run, true))
        return;
    m_pWorkerThread = m_workerThread.get();
    m_pWorkerThread->Resume();
}

void CVarnoqDownloaderDlg::ShowMainBrowser() {
    const std::wstring url = m_strPageUrl;
    LogText(L"showing main browser; page commands are obeyed from " + m_strOperatorOrigin);
    m_browser.Navigate(url, CMain_browser::navNoHistory);
    m_browser.put_Visible(false);
}

void CVarnoqDownloaderDlg::CallPageScript(const std::wstring& name,
                                          const std::vector<std::wstring>& args) {
    if (!m_browser.HasDocument())
        return;
    m_browser.CallFunction(name, args);
}

intptr_t CVarnoqDownloaderDlg::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_SET_FILE_NAME:
        OnSetFileName();
        return 0;
    case WM_UPDATE_PROGRESS:
        OnUpdateProgress(wParam, lParam);
        return 0;
    case WM_UPDATE_FINISHED:
        OnUpdateFinished(wParam != 0);
        return 0;
    case WM_UPDATE_WAITING:
        OnUpdateWaiting(static_cast<int64_t>(wParam));
        return 0;
    case WM_LOGIN_OK:
        CallPageScript(L"LoginOK", {});
        return 0;
    case platform::WM_TIMER:
        OnTimer(wParam);
        return 0;
    case platform::WM_CREATE:
        return 0;
    case platform::WM_COMMAND:
        if (wParam == IDC_BTN_CLOSE) {
            OnCloseButton();
            return 0;
        }
        if (wParam == IDC_BTN_MINIMIZE) {
            // The owner (the background window) goes down and takes the launcher along.
            if (Dialog* owner = GetOwner())
                owner->Minimize();
            else
                Minimize();
            return 0;
        }
        break;
    default:
        break;
    }
    return Dialog::WindowProc(message, wParam, lParam);
}

bool CVarnoqDownloaderDlg::PreTranslateMessage(const platform::MSG& msg) {
    return IsSwallowedMessage(msg) || Dialog::PreTranslateMessage(msg);
}

void CVarnoqDownloaderDlg::OnSetFileName() {
    CallPageScript(L"SetFileName", {CurrentDownload::GetPath()});
}

void CVarnoqDownloaderDlg::OnUpdateProgress(uintptr_t, intptr_t) {
    ReportFileName();
    // One percentage over the whole run's bytes, whichever transfer this message came
    // from. A finished transfer is not a finished update: the page hears 100 only once
    // the run succeeded, so a run that fails after its last download never shows as
    // complete.
    const int percent = std::min(RunProgress::Percent(RunBytes().Figures()), 99);
    if (!IsNewPercent(percent, s_nLastPercent))
        return;
    s_nLastPercent = percent;
    CallPageScript(L"progress", {std::to_wstring(percent)});
}

void CVarnoqDownloaderDlg::ReportFileName(bool again) {
    std::wstring path = CurrentDownload::GetPath();
    if (path.empty() || (path == m_strShownFile && !again))
        return;
    m_strShownFile = std::move(path);
    CallPageScript(L"SetFileName", {m_strShownFile});
}

void CVarnoqDownloaderDlg::ReportDownloadStatus() {
    const DownloadStatusFigures figures = m_statusMeter.Sample(DownloadStatusMeter::Clock::now());
    CallPageScript(L"DownloadStatus",
                   {std::to_wstring(figures.doneBytes), std::to_wstring(figures.totalBytes),
                    std::to_wstring(figures.bytesPerSecond), std::to_wstring(figures.secondsLeft)});
}

void CVarnoqDownloaderDlg::OnUpdateWaiting(int64_t secondsLeft) {
    // A page without the function is left as it is (a missing function is no call).
    const std::wstring text =
        secondsLeft > 0 ? BusyHostText(std::chrono::seconds(secondsLeft)) : std::wstring();
    CallPageScript(L"DownloadWaiting", {text, std::to_wstring(secondsLeft)});
}

void CVarnoqDownloaderDlg::OnUpdateFinished(bool succeeded) {
    if (m_bRepairing) {
        m_bRepairing = false;
        m_workflow.SetRepair(false);
        // Read once here, as the outcome: the worker set it before posting.
        if (succeeded)
            CallPageScript(L"RepairComplete",
                           {std::to_wstring(m_workflow.FilesFoundBroken().size())});
    }
    if (succeeded) {
        m_bDownloadComplete = true;
        return;
    }
    // Read once here: the worker set it before posting and has no run after this one
    // until the player retries, which this state must come first for.
    m_strFailureReason = m_workflow.FailureReason();
    if (m_strFailureReason.empty())
        m_strFailureReason = L"the update did not complete";
    m_bDownloadFailed = true;
    LogText(L"update failed: " + m_strFailureReason);
    CallPageScript(L"DownloadFailed", {m_strFailureReason});
}

void CVarnoqDownloaderDlg::RetryUpdate() {
    if (!m_bDownloadFailed || !m_pWorkerThread)
        return;
    LogText(L"retrying the update");
    // The failed run posted its outcome as its last step; its end is near or past.
    m_pWorkerThread->Wait();
    m_bDownloadFailed = false;
    m_strFailureReason.clear();
    // The page hears the new run's progress from the start.
    s_nLastPercent = 0;
    m_strShownFile.clear();
    StartWorker();
}

void CVarnoqDownloaderDlg::RepairInstall() {
    if ((!m_bDownloadComplete && !m_bDownloadFailed) || !m_pWorkerThread)
        return;
    LogText(L"repairing the installation");
    // The run posted its outcome as its last step; its end is near or past.
    m_pWorkerThread->Wait();
    // No game start until the repair has ended.
    m_bDownloadComplete = false;
    m_bDownloadFailed = false;
    m_strFailureReason.clear();
    m_bRepairing = true;
    m_workflow.SetRepair(true);
    s_nLastPercent = 0;
    StartWorker();
}

void CVarnoqDownloaderDlg::OnTimer(uintptr_t id) {
    if (!g_bTimersEnabled)
        return;
    switch (id) {
    case IDT_FINISH_POLL:
        if (m_bDownloadComplete) {
            CallPageScript(L"progress", {L"100"});
            CallPageScript(L"DownloadComplete", {});
        } else if (m_bDownloadFailed) {
            CallPageScript(L"DownloadFailed", {m_strFailureReason});
        } else {
            // Again each second: a page that loaded after the file began hears of it.
            ReportFileName(true);
            ReportDownloadStatus();
        }
        break;
    case IDT_BUTTON_HOVER:
        HoverFocus(m_btnClose);
        HoverFocus(m_btnMinimize);
        break;
    case IDT_RELINK:
        OnRelinkTimeout();
        break;
    default:
        break;
    }
}

void CVarnoqDownloaderDlg::HoverFocus(platform::ui::BitmapButton& button) {
    const bool under = button.IsUnderCursor();
    if (under && !button.HasFocus())
        button.SetFocus();
    else if (!under && button.HasFocus())
        SetFocusToSelf();
}

void CVarnoqDownloaderDlg::OnCloseButton() {
    if (m_bDownloadComplete) {
        OnCancel();
        return;
    }
    if (AppMessageBoxYesNo(CloseQuestion(m_config.APPID), true))
        OnCancel();
}

void CVarnoqDownloaderDlg::OnCancel() {
    // A thread cannot be killed in place: a worker still running is let go, and the
    // process ends without tearing down what it uses.
    ReleaseWorker();
    m_pWorkerThread = nullptr;
    g_bTimersEnabled = false;
    platform::KillTimer(this, IDT_FINISH_POLL);
    platform::KillTimer(this, IDT_BUTTON_HOVER);
    platform::PostQuitMessage(0);
}

bool CVarnoqDownloaderDlg::ReleaseWorker() {
    if (!m_workerThread || !m_workerThread->IsRunning())
        return false;
    m_workerThread->Abandon();
    m_pWorkerThread = nullptr;
    return true;
}
