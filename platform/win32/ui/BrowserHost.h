#pragma once
// One WebBrowser control hosted in a child window of its own: created through COM,
// in-place active in that window, its DWebBrowserEvents2 events handed to the host's
// events. Used for the launcher's view and for the windows the control opens itself.
#include "platform/Win32Names.h"

#include "platform/ui/ReportedNavigation.h"
#include "platform/win32/ui/ComObject.h"

#include <exdisp.h>
#include <string>

namespace platform::ui {

class BrowserHostEvents {
public:
    // BeforeNavigate2, with what this host sees of its view at that moment (its
    // inLauncherView is false: the host does not know whose view it is).
    virtual void OnBeforeNavigate2(const ReportedNavigation& report, bool& cancel) = 0;
    // NewWindow3: cancel stops it; otherwise *newBrowser may receive the browser (one
    // reference) that is to show the new window.
    virtual void OnNewWindow3(const std::wstring& url, IDispatch** newBrowser, bool& cancel) = 0;
    virtual void OnDocumentComplete(bool topBrowser, const std::wstring& url) = 0;
    // The page closes its window (window.close()).
    virtual void OnWindowClosing() {}
    // A document asks for window.external; view is this host's view now.
    virtual bool MayUseHostObject(const ViewDocuments& view) {
        (void)view;
        return false;
    }

protected:
    ~BrowserHostEvents() = default;
};

class BrowserSite;
class BrowserEventSink;

class BrowserHost {
public:
    BrowserHost() = default;
    ~BrowserHost();
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // The control in a new child window of parent at rect (parent's client pixels).
    bool Create(HWND parent, const RECT& rect, BrowserHostEvents* events);
    void Close();
    bool IsCreated() const { return m_browser.Get() != nullptr; }
    void Move(const RECT& rect);
    HWND Window() const { return m_window; }
    IWebBrowser2* Browser() const { return m_browser.Get(); }

    // Hands a key press inside the control to it (its accelerators: Tab, Enter,
    // shortcuts); true when the control took it.
    bool TranslateKey(::MSG* msg);

    // Called by the event sink.
    void HandleEvent(DISPID id, DISPPARAMS* params);

    // The documents of this host's view now.
    ViewDocuments DescribeView() const;

private:
    HWND m_window = nullptr;
    BrowserHostEvents* m_events = nullptr;
    BrowserSite* m_site = nullptr;
    BrowserEventSink* m_sink = nullptr;
    ComPtr<IOleObject> m_object;
    ComPtr<IWebBrowser2> m_browser;
    DWORD m_cookie = 0;
};

// The host whose window is hwnd or holds it; null for none.
BrowserHost* BrowserHostOfWindow(HWND hwnd);

} // namespace platform::ui
