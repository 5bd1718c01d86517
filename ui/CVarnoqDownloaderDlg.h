#pragma once
// The launcher dialog: the operator's page in the browser control, the close and
// minimise picture buttons, the update worker, and the one place that ends the run.
#include "net/DownloadStatus.h"
#include "platform/Thread.h"
#include "platform/ui/BitmapButton.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WebView.h"
#include "sys/LauncherConfig.h"
#include "ui/CMain_browser.h"
#include "ui/HandOffLimiter.h"
#include "ui/ProcMsg.h"
#include "update/UpdateWorkflow.h"

#include <memory>
#include <string>
#include <vector>

// Timers of the launcher dialog.
constexpr uintptr_t IDT_FINISH_POLL = 1;  // 1000 ms: completion reported to the page
constexpr uintptr_t IDT_BUTTON_HOVER = 3; // 200 ms: hover focus of the picture buttons
constexpr uintptr_t IDT_RELINK = 4;       // the hall's reconnection time-out

class CVarnoqDownloaderDlg : public platform::ui::Dialog,
                             public IClientProcMsgEventHandler,
                             private platform::ui::WebViewEvents {
public:
    explicit CVarnoqDownloaderDlg(const LauncherConfig& config);
    ~CVarnoqDownloaderDlg() override;

    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool PreTranslateMessage(const platform::MSG& msg) override;
    bool OnInitDialog() override;
    void OnOK() override {}
    // Quits the program: lets a still-running worker go, stops the timers and posts
    // the quit message.
    void OnCancel() override;

    // Browser events (page commands).
    void OnBeforeNavigate2(const platform::ui::Navigation& navigation, bool& cancel);
    void OnNewWindow3(const std::wstring& url, bool& cancel);
    // The automation method pages may call; it does nothing.
    void OnStart(int32_t value) { (void)value; }

    // Game start and the hall link.
    void StartGame(std::wstring url);
    void OnProcEvent1(uint32_t) override {}
    void OnProcEvent2(uint32_t, uint32_t) override {}
    void OnProcEvent3(uint32_t) override {}
    void OnProcMsg(uint32_t value1, uint32_t value2, const ProcMsg* msg) override;
    void OnNewConn(const ProcMsg* msg);
    void ApplyProcPara(const std::string& text);
    // The hall's registration of its object; nothing in this program calls it.
    void SetProcMsgObject(IClientProcMsgObject* object) { m_pProcMsgObj = object; }

    void ShowMainBrowser();
    void CallPageScript(const std::wstring& name, const std::vector<std::wstring>& args);

    // After the run ended without OnCancel: a still-running worker is let go. True when
    // it was (the process must then end without tearing anything down).
    bool ReleaseWorker();
    bool IsDownloadComplete() const { return m_bDownloadComplete; }
    // Runs the update again after a run that failed (the page's retry command).
    void RetryUpdate();
    // The page's commands over the transfers (TransferCommands.cpp).
    void OnPauseCommand();
    void OnResumeCommand();
    void OnLimitCommand(const std::wstring& url);
    // Runs the update again as a repair after a run ended (the page's repair command):
    // every installed file's digest is checked and the broken ones fetched again; a
    // repair that succeeded tells the page's RepairComplete how many (when it has one).
    void RepairInstall();

private:
    void OnBeforeNavigate(const platform::ui::Navigation& navigation, bool& cancel) override {
        OnBeforeNavigate2(navigation, cancel);
    }
    void OnBeforeNavigateReported(const platform::ui::ReportedNavigation& report,
                                  bool& cancel) override;
    bool MayUseHostObject(const platform::ui::ViewDocuments& view) override;
    // The origin whose top-level page may command the launcher.
    const std::wstring& CommandOrigin() const;
    // Whether a navigation that is no command goes ahead; hands it to the desktop's
    // browser where it leaves the operator's page.
    void RouteOtherNavigation(const platform::ui::Navigation& navigation, bool& cancel);
    // Hands url to the desktop's browser, a few at a time.
    void HandToBrowser(const std::wstring& url);
    void OnNewWindow(const std::wstring& url, bool& cancel) override { OnNewWindow3(url, cancel); }

    void DoDataExchange();
    void PlaceButton(platform::ui::BitmapButton& button, int id, bool show, const Rect& rect,
                     int normalId, int focusedId);
    void StartWorker();
    void OnSetFileName();
    void OnUpdateProgress(uintptr_t wParam, intptr_t lParam);
    void OnUpdateFinished(bool succeeded);
    // The file being fetched, to the page's "SetFileName" when it changed (or again).
    void ReportFileName(bool again = false);
    // Bytes, rate and time left to the page's "DownloadStatus", while the run is under way.
    void ReportDownloadStatus();
    // While the worker waits out a busy host: the page's DownloadWaiting(text, seconds).
    void OnUpdateWaiting(int64_t secondsLeft);
    void OnTimer(uintptr_t id);
    void HoverFocus(platform::ui::BitmapButton& button);
    void OnCloseButton();
    void OnRelinkTimeout();

    const LauncherConfig& m_config;
    std::wstring m_strPageUrl;
    // The origin whose page commands the launcher (OperatorWebOrigin=, else the build's).
    std::wstring m_strOperatorOrigin;
    UpdateWorkflow m_workflow;
    // The thread object lives as long as the dialog; m_pWorkerThread is cleared at quit.
    std::unique_ptr<platform::WorkerThread> m_workerThread;
    platform::WorkerThread* m_pWorkerThread = nullptr;
    bool m_bDownloadComplete = false;
    // Set when the run ended without success; the page hears the reason each second
    // until the player tries again.
    bool m_bDownloadFailed = false;
    // The run in progress is a repair.
    bool m_bRepairing = false;
    std::wstring m_strFailureReason;
    IClientProcMsgObject* m_pProcMsgObj = nullptr;
    std::wstring m_strGameUrl;
    CMain_browser m_browser;
    platform::ui::BitmapButton m_btnClose;
    platform::ui::BitmapButton m_btnMinimize;
    HandOffLimiter m_browserHandOffs;
    std::wstring m_strShownFile; // the file the page heard of last
    DownloadStatusMeter m_statusMeter{RunBytes(), RunPace()};
};
