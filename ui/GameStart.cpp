// Starting the game and the launcher's side of the hall link.
#include "ui/CVarnoqDownloaderDlg.h"

#include "platform/ErrorCodes.h"
#include "platform/ErrorText.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "sys/AppMessageBox.h"
#include "sys/Log.h"
#include "ui/GameUrl.h"

void CVarnoqDownloaderDlg::StartGame(std::wstring url) {
    if (!m_pWorkerThread)
        return;
    LogText(L"Starting Game");
    // Normally done already: the address is honoured only after the finish message;
    // this covers the worker's last steps after it.
    m_pWorkerThread->Wait();
    const std::wstring commandLine = GameCommandLine(url);
    const std::wstring& installDir = m_workflow.InstallDir();
    const std::wstring program = installDir + L"stepora.exe";
    if (!platform::CreateProcess(program, commandLine, installDir)) {
        // The player learns why, and the launcher stays for another try.
        const long error = platform::GetLastError();
        LogText(L"game start failed: error " + std::to_wstring(error));
        AppMessageBoxOk(L"The game could not be started.\n" + program + L": " +
                        platform::ErrorText(error) + L".");
        return;
    }
    OnCancel();
}

void CVarnoqDownloaderDlg::OnProcMsg(uint32_t, uint32_t, const ProcMsg* msg) {
    // 64 KiB: kept off the stack.
    auto copy = std::make_unique<ProcMsg>();
    if (!CopyProcMsg(msg, *copy))
        return;
    if (copy->type == kProcMsgBossKey) {
        if (BossKeyValue(*copy) != 0) {
            ShowWindow(true);
        } else {
            ShowWindow(false);
            AppMessageBoxOk(L"show dlg failed!");
        }
    } else if (copy->type == kProcMsgNewConn) {
        OnNewConn(copy.get());
    }
}

void CVarnoqDownloaderDlg::OnNewConn(const ProcMsg* msg) {
    platform::KillTimer(this, IDT_RELINK);
    LogText(L"Received NewConn Param!");
    ApplyProcPara(ProcParaText(msg));
    if (m_pProcMsgObj)
        m_pProcMsgObj->Operation3();
    platform::PostQuitMessage(0);
}

void CVarnoqDownloaderDlg::ApplyProcPara(const std::string& text) {
    if (!m_pProcMsgObj) {
        AppMessageBoxOk(L"m_pProcMsgObj is null!");
        return;
    }
    if (!text.empty())
        m_strGameUrl = ReplaceProcPara(m_strGameUrl, platform::FromUtf8(text));
    StartGame(m_strGameUrl);
}

void CVarnoqDownloaderDlg::OnRelinkTimeout() {
    LogText(L"relink timeout!");
    OnNewConn(nullptr);
}
