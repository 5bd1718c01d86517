// The page's command addresses and its requests for new windows.
#include "ui/CVarnoqDownloaderDlg.h"

#include "platform/Process.h"
#include "sys/AppMessageBox.h"
#include "ui/PageCommands.h"

void CVarnoqDownloaderDlg::OnBeforeNavigate2(const std::wstring& url, bool& cancel) {
    switch (MatchPageCommand(url, OperatorWebOrigin())) {
    case PageCommand::StartGame:
        if (m_bDownloadComplete) {
            m_strGameUrl = url;
            StartGame(url);
            cancel = true;
        } else {
            AppMessageBoxOk(L"请等待下载完成!");
        }
        break;
    case PageCommand::Exit:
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
    if (url.find(L"javascript:") != std::wstring::npos)
        return; // the control opens script-made windows itself
    cancel = true;
    // The desktop's browser stands for Internet Explorer; a page opening windows in a
    // loop gets a few, not a browser per iteration.
    if (m_browserHandOffs.Allow(HandOffLimiter::Clock::now()))
        platform::OpenInDefaultBrowser(url);
}
