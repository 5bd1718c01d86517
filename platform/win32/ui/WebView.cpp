/*
 * Places a web browser control inside a dialog and links it with the launcher's WebViewEvents.
 * Calls go down from WebView through Native to the BrowserHost, and the control's events come back
 * up through Native, which adds what only the view knows before it passes them on. Create has to
 * succeed before Navigate or CallFunction has an effect; without a browser both return quietly.
 */
#include "platform/win32/ui/NativeTypes.h"

#include "platform/win32/ui/BrowserHost.h"
#include "platform/win32/ui/PopupWindows.h"
#include "platform/win32/ui/ScriptInvoke.h"

#include <mshtml.h>

namespace platform::ui {

struct WebView::Native final : private BrowserHostEvents {
    // Shared with the windows OpenPopupWindow makes, so the flag itself outlives this view and can
    // still be read after the destructor has set it to false.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Dialog* parent = nullptr;
    WebViewEvents* events = nullptr;
    BrowserHost host;
    RECT rect{};
    // Set while the launcher's own Navigate call runs: the control reports its
    // BeforeNavigate2 from inside the call. One it reports later is decided like any.
    bool navigating = false;

    bool Create(HWND parentWindow) { return host.Create(parentWindow, rect, this); }

private:
    // Works on a copy of the report, since the original is const. A frame's navigation does not
    // count as the launcher's own even while navigating is set, because byLauncher also needs the
    // top browser. With no events object nobody can decide, so the navigation is cancelled.
    void OnBeforeNavigate2(const ReportedNavigation& report, bool& cancel) override {
        ReportedNavigation own = report;
        own.inLauncherView = true;
        own.byLauncher = navigating && report.navigatesTopBrowser;
        if (events)
            events->OnBeforeNavigateReported(own, cancel);
        else
            cancel = true;
    }
    bool MayUseHostObject(const ViewDocuments& view) override {
        return events && events->MayUseHostObject(view);
    }
    // The events object may cancel first, and then no window is opened. A null from
    // OpenPopupWindow cancels too; otherwise the control would be told to go on without a browser
    // to use.
    void OnNewWindow3(const std::wstring& url, IDispatch** newBrowser, bool& cancel) override {
        if (events)
            events->OnNewWindow(url, cancel);
        if (cancel)
            return;
        // The window is opened here, so its navigations are decided like the view's own.
        *newBrowser = OpenPopupWindow(events, alive);
        if (!*newBrowser)
            cancel = true;
    }
    void OnDocumentComplete(bool topBrowser, const std::wstring& url) override {
        // Frames report their completion as well; only the top document's is passed on.
        if (topBrowser && events)
            events->OnDocumentComplete(url);
    }
};

namespace {

// The document's script object (its window), through which the page's functions run.
bool CallPageFunction(IWebBrowser2* browser, const std::wstring& name,
                      const std::vector<std::wstring>& args) {
    // Each step needs the object from the one before, so the first failure ends the chain with
    // false and no function is called.
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument2> html;
    ComPtr<IDispatch> scriptObject;
    if (!browser || FAILED(browser->get_Document(document.Out())) || !document ||
        FAILED(
            document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(html.Out()))) ||
        FAILED(html->get_Script(scriptObject.Out())) || !scriptObject)
        return false;
    return CallScriptFunction(scriptObject.Get(), name, args);
}

} // namespace

WebView::WebView() : m_native(std::make_unique<Native>()) {}

// The flag goes down before the host closes, so whoever shares it already sees the view as gone
// while the close runs.
WebView::~WebView() {
    *m_native->alive = false;
    m_native->host.Close();
}

bool WebView::Create(Dialog& parent, int x, int y, int width, int height, WebViewEvents* events) {
    Native& n = *m_native;
    Dialog::Native* dialog = parent.NativeWindow();
    if (n.host.IsCreated() || !dialog || !dialog->hwnd)
        return false;
    // The events and the rectangle are stored before the host is created, because creation takes
    // both the rectangle and this object as its event receiver.
    n.parent = &parent;
    n.events = events;
    x = ClampPosition(x);
    y = ClampPosition(y);
    // RECT holds edges, not sizes: x 10 and width 100 give left 10 and right 110 when the clamps
    // change neither.
    n.rect = RECT{x, y, x + ClampSize(width), y + ClampSize(height)};
    if (!n.Create(dialog->hwnd))
        return false;
    // Below every picture button.
    ::SetWindowPos(n.host.Window(), HWND_BOTTOM, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

bool WebView::IsCreated() const {
    return m_native->host.IsCreated();
}

void WebView::MoveWindow(int x, int y, int width, int height) {
    Native& n = *m_native;
    x = ClampPosition(x);
    y = ClampPosition(y);
    n.rect = RECT{x, y, x + ClampSize(width), y + ClampSize(height)};
    n.host.Move(n.rect);
}

void WebView::Navigate(const std::wstring& url) {
    IWebBrowser2* browser = m_native->host.Browser();
    if (!browser)
        return;
    // An empty address shows a blank page instead of leaving the old one up.
    const std::wstring address = url.empty() ? std::wstring(L"about:blank") : url;
    BSTR text = ::SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    VARIANT empty;
    ::VariantInit(&empty);
    VARIANT flags;
    ::VariantInit(&flags);
    V_VT(&flags) = VT_I4;
    // Keeps the page out of the control's history list.
    V_I4(&flags) = navNoHistory;
    m_native->navigating = true;
    browser->Navigate(text, &flags, &empty, &empty, &empty);
    m_native->navigating = false;
    ::SysFreeString(text);
}

bool WebView::HasDocument() const {
    IWebBrowser2* browser = m_native->host.Browser();
    ComPtr<IDispatch> document;
    return browser && SUCCEEDED(browser->get_Document(document.Out())) && document;
}

void WebView::CallFunction(const std::wstring& name, const std::vector<std::wstring>& args) {
    if (!HasDocument())
        return;
    // The arguments reach the page as the same string values as on every system.
    CallPageFunction(m_native->host.Browser(), name, args);
}

} // namespace platform::ui
