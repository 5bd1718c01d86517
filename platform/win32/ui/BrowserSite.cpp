#include "platform/win32/ui/BrowserSite.h"

#include "platform/ui/UiMessages.h"
#include "platform/win32/ui/BrowserKeys.h"
#include "platform/win32/ui/ExternalObject.h"
#include "platform/win32/ui/SecurityManager.h"

#include <exdisp.h>
#include <mshtml.h>

namespace platform::ui {

BrowserSite::BrowserSite(HWND window, std::function<bool()> mayUseExternal)
    : m_window(window), m_mayUseExternal(std::move(mayUseExternal)) {}

void BrowserSite::Detach() {
    m_window = nullptr;
    m_object = nullptr;
    m_mayUseExternal = nullptr;
}

HRESULT BrowserSite::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *object = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
        *object = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
        *object = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IDocHostUIHandler))
        *object = static_cast<IDocHostUIHandler*>(this);
    else if (IsEqualIID(riid, IID_IServiceProvider))
        *object = static_cast<IServiceProvider*>(this);
    else if (IsEqualIID(riid, IID_IInternetSecurityMgrSite))
        *object = static_cast<IInternetSecurityMgrSite*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT BrowserSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetContainer(IOleContainer** container) {
    if (container)
        *container = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserSite::GetWindow(HWND* window) {
    if (!window)
        return E_POINTER;
    *window = m_window;
    return m_window ? S_OK : E_FAIL;
}

HRESULT BrowserSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                      LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    if (frame) {
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
    }
    if (document)
        *document = nullptr;
    // Stays empty for a detached site, which still gets S_OK. Otherwise an 800 by 600 client area
    // gives 0, 0, 800, 600 as both position and clip.
    RECT client{};
    if (m_window)
        ::GetClientRect(m_window, &client);
    if (position)
        *position = client;
    if (clip)
        *clip = client;
    if (info) {
        info->fMDIApp = FALSE;
        info->hwndFrame = m_window ? ::GetAncestor(m_window, GA_ROOT) : nullptr;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT BrowserSite::OnPosRectChange(LPCRECT rect) {
    IOleInPlaceObject* inPlace = nullptr;
    if (m_object && rect &&
        SUCCEEDED(
            m_object->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
        // Position and clip are the same rectangle, so no part of the control is cut off.
        inPlace->SetObjectRects(rect, rect);
        inPlace->Release();
    }
    return S_OK;
}

HRESULT BrowserSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info)
        return E_POINTER;
    // No 3-D border and no scroll bars of the control's own: the page is the whole look.
    // No help menu; script of the local machine zone is checked like any other.
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO |
                    DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_LOCAL_MACHINE_ACCESS_CHECK;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT BrowserSite::GetOptionKeyPath(LPOLESTR* key, DWORD) {
    if (key)
        *key = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetDropTarget(IDropTarget*, IDropTarget** target) {
    if (target)
        *target = nullptr;
    return E_NOTIMPL;
}

HRESULT BrowserSite::GetExternal(IDispatch** external) {
    if (!external)
        return E_POINTER;
    *external = nullptr;
    if (!m_mayUseExternal || !m_mayUseExternal())
        return S_FALSE; // window.external is null there
    *external = NewExternalObject();
    return S_OK;
}

bool BrowserSite::FocusIsEditable() const {
    ComPtr<IWebBrowser2> browser;
    ComPtr<IDispatch> document;
    ComPtr<IHTMLDocument2> html;
    ComPtr<IHTMLElement> active;
    if (!m_object ||
        FAILED(
            m_object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser.Out()))) ||
        FAILED(browser->get_Document(document.Out())) || !document ||
        FAILED(
            document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(html.Out()))) ||
        FAILED(html->get_activeElement(active.Out())) || !active)
        return false;
    // The focus inside a frame is that frame's element here: Backspace stays its own.
    BSTR tag = nullptr;
    bool editing = false;
    if (SUCCEEDED(active->get_tagName(&tag)) && tag) {
        const std::wstring name(tag, ::SysStringLen(tag));
        editing =
            ::_wcsicmp(name.c_str(), L"INPUT") == 0 || ::_wcsicmp(name.c_str(), L"TEXTAREA") == 0 ||
            ::_wcsicmp(name.c_str(), L"IFRAME") == 0 || ::_wcsicmp(name.c_str(), L"FRAME") == 0;
    }
    ::SysFreeString(tag);
    // mingw ships no IID_IHTMLElement3 to link: the header's declaration of it serves.
    ComPtr<IHTMLElement3> element;
    VARIANT_BOOL editable = VARIANT_FALSE;
    if (!editing &&
        SUCCEEDED(active->QueryInterface(__uuidof(IHTMLElement3),
                                         reinterpret_cast<void**>(element.Out()))) &&
        SUCCEEDED(element->get_isContentEditable(&editable)))
        editing = editable != VARIANT_FALSE;
    return editing;
}

HRESULT BrowserSite::TranslateAccelerator(LPMSG msg, const GUID*, DWORD) {
    if (!msg || (msg->message != platform::WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return S_FALSE;
    KeyPress key;
    key.virtualKey = static_cast<UINT>(msg->wParam);
    key.control = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
    key.alt = (::GetKeyState(VK_MENU) & 0x8000) != 0;
    key.editing = key.virtualKey == VK_BACK && FocusIsEditable();
    // Taken by the host: the control does not act on it.
    return IsBrowserCommandKey(key) ? S_OK : S_FALSE;
}

HRESULT BrowserSite::QueryService(REFGUID service, REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!IsEqualGUID(service, SID_SInternetSecurityManager))
        return E_NOINTERFACE;
    IInternetSecurityManager* manager = NewSecurityManager();
    const HRESULT result = manager->QueryInterface(riid, object);
    manager->Release();
    return result;
}

HRESULT BrowserSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* out) {
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT BrowserSite::FilterDataObject(IDataObject*, IDataObject** out) {
    if (out)
        *out = nullptr;
    return S_FALSE;
}

} // namespace platform::ui
