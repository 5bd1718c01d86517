/*
 * Thin layer between the launcher dialog and the web view it owns: placement, navigation and
 * script calls are passed straight on, while navigation flags and visibility requests are dropped.
 */
#include "ui/CMain_browser.h"

bool CMain_browser::Create(platform::ui::Dialog& parent, int x, int y, int width, int height,
                           platform::ui::WebViewEvents* events) {
    return m_control.Create(parent, x, y, width, height, events);
}

void CMain_browser::MoveWindow(int x, int y, int width, int height) {
    m_control.MoveWindow(x, y, width, height);
}

void CMain_browser::Navigate(const std::wstring& url, int flags) {
    (void)flags; // the web view keeps no history the launcher could use
    m_control.Navigate(url);
}

// ShowMainBrowser passes false right after navigating, so obeying the argument would hide the
// page.
void CMain_browser::put_Visible(bool visible) {
    (void)visible;
}

bool CMain_browser::HasDocument() const {
    return m_control.HasDocument();
}

void CMain_browser::CallFunction(const std::wstring& name, const std::vector<std::wstring>& args) {
    m_control.CallFunction(name, args);
}
