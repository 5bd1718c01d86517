#include "ui/CBGDialog.h"

#include "sys/FileHelpers.h"
#include "ui/Pixels.h"
#include "ui/ResourceIds.h"
#include "ui/SwallowedMessages.h"

namespace {

// The application's title: the executable's file name without its extension.
std::wstring ApplicationTitle() {
    std::wstring name = GetModuleExeName();
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

} // namespace

CBGDialog::CBGDialog(const LauncherConfig& config)
    : m_config(config), m_hIcon(IDR_MAINFRAME), m_launcherDlg(config) {}

intptr_t CBGDialog::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case platform::WM_CREATE:
        if (Dialog::WindowProc(message, wParam, lParam) == -1)
            return -1;
        // The launcher becomes an owned pop-up over this window; its own
        // initialisation loads the page and starts the worker.
        m_launcherDlg.Create(this);
        m_launcherDlg.ShowWindow(true);
        return 0;
    case platform::WM_MOVE:
        Dialog::WindowProc(message, wParam, lParam);
        PlaceLauncher();
        return 0;
    case platform::WM_LBUTTONDOWN:
        Dialog::WindowProc(message, wParam, lParam);
        // Pressing anywhere on the picture drags the window, as on a caption.
        platform::PostMessage(this, platform::WM_NCLBUTTONDOWN, platform::HTCAPTION, lParam);
        return 0;
    default:
        return Dialog::WindowProc(message, wParam, lParam);
    }
}

bool CBGDialog::PreTranslateMessage(const platform::MSG& msg) {
    return IsSwallowedMessage(msg) || Dialog::PreTranslateMessage(msg);
}

bool CBGDialog::OnInitDialog() {
    SetIconResource(m_hIcon);
    SetTitle(ApplicationTitle());
    platform::ui::Picture picture;
    picture.Load(GetModuleDirectory() + L"\\bg.png"); // unreadable: size 0 x 0
    MoveWindow(0, 0, picture.Width(), picture.Height());
    DrawLayeredImage(picture);
    return Dialog::OnInitDialog();
}

void CBGDialog::DrawLayeredImage(const platform::ui::Picture& image) {
    if (!IsCreated())
        return;
    UpdateLayeredWindow(image);
}

void CBGDialog::PlaceLauncher() {
    const platform::ui::ScreenRect window = GetWindowRect();
    const Rect& web = m_config.WebRect;
    const Offset& offset = m_config.WithCloseOffset;
    // Computed wide: configured numbers may be anything, the sums must not overflow.
    m_launcherDlg.MoveWindow(Pixels(int64_t{window.left} + web.left),
                             Pixels(int64_t{window.top} + web.top + offset.y),
                             Pixels(int64_t{web.right} - web.left + offset.x),
                             Pixels(int64_t{web.bottom} - web.top - offset.y));
}
