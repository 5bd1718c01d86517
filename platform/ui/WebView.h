#pragma once
// The hosted browser control (the WebBrowser control): shows web pages inside a dialog
// and reports its navigations before they happen.
#include "platform/ui/Navigation.h"
#include "platform/ui/ReportedNavigation.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Dialog;

// The control's events, on the UI thread.
class WebViewEvents {
public:
    // Every navigation the control is about to make, frames and the windows the control
    // opened itself included (BeforeNavigate2). Setting cancel keeps the control where
    // it is.
    virtual void OnBeforeNavigate(const Navigation& navigation, bool& cancel) = 0;
    // The same for a control that reports only what it sees (the WebBrowser control):
    // the launcher draws the conclusions. Unheard, nothing is loaded.
    virtual void OnBeforeNavigateReported(const ReportedNavigation& report, bool& cancel) {
        (void)report;
        cancel = true;
    }
    // Whether the view's top-level document, as view describes it now, may have the
    // host's object (window.external). Unheard, none may.
    virtual bool MayUseHostObject(const ViewDocuments& view) {
        (void)view;
        return false;
    }
    // A page asks for a new window showing url (NewWindow3). Setting cancel stops it;
    // otherwise the control opens the window itself.
    virtual void OnNewWindow(const std::wstring& url, bool& cancel) = 0;
    // A document has finished loading (DocumentComplete).
    virtual void OnDocumentComplete(const std::wstring& url) { (void)url; }

protected:
    ~WebViewEvents() = default;
};

class WebView {
public:
    WebView();
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Creates the control in parent below every picture button, at x, y (client
    // pixels; may be negative, the parts outside the dialog are cut off).
    bool Create(Dialog& parent, int x, int y, int width, int height, WebViewEvents* events);
    bool IsCreated() const;
    void MoveWindow(int x, int y, int width, int height);

    void Navigate(const std::wstring& url);
    // Whether a document is loaded or loading (the Document property is set).
    bool HasDocument() const;
    // Calls the page's global script function name with string arguments. Each text is
    // handed over as a string value, never as script; a page that lacks the function,
    // or has not loaded, makes this a silent no-op.
    void CallFunction(const std::wstring& name, const std::vector<std::wstring>& args);

    struct Native;

private:
    std::unique_ptr<Native> m_native;
};

} // namespace platform::ui
