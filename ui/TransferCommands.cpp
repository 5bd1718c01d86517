// The page's commands over the run's transfers: pause, resume and the speed limit.
#include "ui/CVarnoqDownloaderDlg.h"

#include "net/TransferPace.h"
#include "sys/Log.h"
#include "ui/LimitCommand.h"

void CVarnoqDownloaderDlg::OnPauseCommand() {
    LogText(L"page command /pause: the download pauses");
    RunPace().Pause();
}

void CVarnoqDownloaderDlg::OnResumeCommand() {
    LogText(L"page command /resume: the download goes on");
    RunPace().Resume();
}

void CVarnoqDownloaderDlg::OnLimitCommand(const std::wstring& url) {
    uint64_t rate = 0;
    if (!RateOfLimitCommand(url, rate)) {
        LogText(L"page command /limit ignored: no rate (bytes per second, optionally with K or "
                L"M) in " +
                url);
        return;
    }
    RunPace().SetLimit(rate);
    LogText(rate == 0 ? std::wstring(L"page command /limit: no speed limit")
                      : L"page command /limit: at most " + std::to_wstring(RunPace().Limit()) +
                            L" bytes per second");
}
