#pragma once
// The hosted browser control of the launcher dialog (control 1000).
#include "platform/ui/WebView.h"

#include <string>
#include <vector>

class CMain_browser {
public:
    // Navigation flag: do not record the page in the history.
    static constexpr int navNoHistory = 2;

    // Attaches the control to its place in the dialog (the dialog's data exchange).
    bool Create(platform::ui::Dialog& parent, int x, int y, int width, int height,
                platform::ui::WebViewEvents* events);
    void MoveWindow(int x, int y, int width, int height);

    void Navigate(const std::wstring& url, int flags);
    // The hosted control keeps showing the page whatever this says; the page is the
    // whole user interface.
    void put_Visible(bool visible);
    bool HasDocument() const;
    void CallFunction(const std::wstring& name, const std::vector<std::wstring>& args);

private:
    platform::ui::WebView m_control;
};
