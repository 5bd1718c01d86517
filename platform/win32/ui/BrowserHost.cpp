#include "platform/win32/ui/BrowserHost.h"

#include "platform/win32/ui/BrowserEventSink.h"
#include "platform/win32/ui/BrowserProcess.h"
#include "platform/win32/ui/BrowserSite.h"
#include "platform/win32/ui/EventArguments.h"
#include "platform/win32/ui/FrameList.h"
#include "platform/win32/ui/PopupWindows.h"

#include <exdispid.h>
#include <ocidl.h>

namespace platform::ui {

namespace {

constexpr wchar_t kHostClass[] = L"CVarnoqBrowserHost";

ATOM RegisterHostClass() {
    // Registered once per process, on first use; a zero atom means it failed, and Create then
    // refuses.
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kHostClass;
        return ::RegisterClassExW(&windowClass);
    }();
    return atom;
}

} // namespace

BrowserHost::~BrowserHost() {
    Close();
}

bool BrowserHost::Create(HWND parent, const RECT& rect, BrowserHostEvents* events) {
    if (m_window || !RegisterHostClass())
        return false;
    m_events = events;
    m_window = ::CreateWindowExW(
        0, kHostClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
        ::GetModuleHandleW(nullptr), nullptr);
    if (!m_window)
        return false;
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_site = new BrowserSite(
        m_window, [this] { return m_events && m_events->MayUseHostObject(DescribeView()); });
    // The document mode and the feature controls are read when the control is made.
    PrepareBrowserProcess();
    if (FAILED(::CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                  reinterpret_cast<void**>(m_object.Out())))) {
        Close();
        return false;
    }
    m_site->SetObject(m_object.Get());
    m_object->SetClientSite(static_cast<IOleClientSite*>(m_site));
    ::OleSetContainedObject(m_object.Get(), TRUE);
    RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
    if (FAILED(m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                                static_cast<IOleClientSite*>(m_site), 0, m_window, &client)) ||
        FAILED(m_object->QueryInterface(IID_IWebBrowser2,
                                        reinterpret_cast<void**>(m_browser.Out())))) {
        Close();
        return false;
    }
    // Script errors of a page are the page's business, not dialogs of the launcher.
    m_browser->put_Silent(VARIANT_TRUE);
    // A file dropped on the page would be opened in it.
    m_browser->put_RegisterAsDropTarget(VARIANT_FALSE);
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    m_sink = new BrowserEventSink(this);
    if (FAILED(m_browser->QueryInterface(IID_IConnectionPointContainer,
                                         reinterpret_cast<void**>(container.Out()))) ||
        FAILED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Out())) ||
        FAILED(point->Advise(m_sink, &m_cookie))) {
        // Without its events the control would navigate undecided: not used.
        Close();
        return false;
    }
    return true;
}

// Can be called again or on a half-built host, since each part is tested and then cleared. Events
// are cut off first, so that stopping and closing the control no longer reaches the owner.
void BrowserHost::Close() {
    if (m_browser && m_cookie) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(m_browser->QueryInterface(IID_IConnectionPointContainer,
                                                reinterpret_cast<void**>(container.Out()))) &&
            SUCCEEDED(container->FindConnectionPoint(DIID_DWebBrowserEvents2, point.Out())))
            point->Unadvise(m_cookie);
    }
    m_cookie = 0;
    if (m_sink) {
        // The control may still hold the sink, so its way back to this host is cut before the
        // reference is dropped.
        m_sink->Detach();
        m_sink->Release();
        m_sink = nullptr;
    }
    if (m_browser)
        m_browser->Stop();
    m_browser.Reset();
    // The control is closed while its site is still attached; the site is detached and released
    // only after that.
    if (m_object) {
        m_object->Close(OLECLOSE_NOSAVE);
        m_object->SetClientSite(nullptr);
    }
    m_object.Reset();
    if (m_site) {
        m_site->Detach();
        m_site->Release();
        m_site = nullptr;
    }
    if (m_window) {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    m_events = nullptr;
}

void BrowserHost::Move(const RECT& rect) {
    if (!m_window)
        return;
    ::SetWindowPos(m_window, nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Resizing the window does not resize the control in it, so the control is told its new area,
    // again starting at 0,0.
    ComPtr<IOleInPlaceObject> inPlace;
    if (m_object && SUCCEEDED(m_object->QueryInterface(IID_IOleInPlaceObject,
                                                       reinterpret_cast<void**>(inPlace.Out())))) {
        const RECT client{0, 0, rect.right - rect.left, rect.bottom - rect.top};
        inPlace->SetObjectRects(&client, &client);
    }
}

bool BrowserHost::TranslateKey(::MSG* msg) {
    ComPtr<IOleInPlaceActiveObject> active;
    // Only S_OK means the control used the key; with S_FALSE, or with no control, the result is
    // false and the caller handles the message itself.
    return m_browser &&
           SUCCEEDED(m_browser->QueryInterface(IID_IOleInPlaceActiveObject,
                                               reinterpret_cast<void**>(active.Out()))) &&
           active->TranslateAccelerator(msg) == S_OK;
}

void BrowserHost::HandleEvent(DISPID id, DISPPARAMS* params) {
    if (!m_events)
        return;
    VARIANT* args = params->rgvarg; // in reverse order
    const UINT count = params->cArgs;
    switch (id) {
    case DISPID_BEFORENAVIGATE2: {
        ReportedNavigation report;
        if (!ReadBeforeNavigate2(*params, m_browser.Get(), report))
            return;
        report.view = DescribeView();
        bool cancel = IsCancelled(args[0]);
        m_events->OnBeforeNavigate2(report, cancel);
        SetCancel(args[0], cancel);
        break;
    }
    case DISPID_NEWWINDOW3: {
        if (count < 5 || V_VT(&args[4]) != (VT_BYREF | VT_DISPATCH) || !V_DISPATCHREF(&args[4]))
            return;
        bool cancel = IsCancelled(args[3]);
        IDispatch* browser = nullptr;
        m_events->OnNewWindow3(TextOf(args[0]), &browser, cancel);
        if (browser && !cancel)
            *V_DISPATCHREF(&args[4]) = browser; // the control takes the reference
        else if (browser)
            browser->Release();
        SetCancel(args[3], cancel);
        break;
    }
    case DISPID_DOCUMENTCOMPLETE:
        if (count >= 2)
            m_events->OnDocumentComplete(SameObject(DispatchOf(args[1]), m_browser.Get()),
                                         TextOf(args[0]));
        break;
    case DISPID_WINDOWCLOSING:
        // The host closes the window, without the control's question.
        if (count >= 2) {
            SetCancel(args[0], true);
            m_events->OnWindowClosing();
        }
        break;
    default:
        break;
    }
}

ViewDocuments BrowserHost::DescribeView() const {
    ViewDocuments view;
    view.topDocumentUrl = LocationOf(m_browser.Get());
    view.framesComplete = ListFrames(m_browser.Get(), view.frameUrls);
    view.openWindows = OpenPopupCount();
    return view;
}

BrowserHost* BrowserHostOfWindow(HWND hwnd) {
    // Climbs from the given window, which may lie deep inside the control, to the nearest host
    // window.
    for (HWND window = hwnd; window; window = ::GetParent(window)) {
        wchar_t name[64] = {};
        if (::GetClassNameW(window, name, 64) && std::wstring(name) == kHostClass)
            return reinterpret_cast<BrowserHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // For a window that is no child, GetParent may return its owner; stopping here keeps a
        // popup from being taken for part of the host that owns it.
        if (!(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD))
            return nullptr;
    }
    return nullptr;
}

} // namespace platform::ui
