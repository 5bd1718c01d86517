/*
 * Answers the calls a hosted WebBrowser control makes on its container. QueryInterface hands out
 * one object under several interfaces, GetWindow and GetWindowContext tell the control where it
 * lives, and OnPosRectChange passes a requested rectangle back to it. The window and object
 * pointers are the shared state: Detach clears both, and later calls then report no window or skip
 * the control instead of using stale pointers.
 */
#include "platform/win32/ui/BrowserSite.h"

#include "platform/win32/ui/ExternalObject.h"

namespace platform::ui {

BrowserSite::BrowserSite(HWND window) : m_window(window) {}

void BrowserSite::Detach() {
    m_window = nullptr;
    m_object = nullptr;
}

HRESULT BrowserSite::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown must yield the same pointer on every request, because COM compares it to decide
    // identity. IOleWindow is inherited twice, through the in-place site and the frame, so the
    // cast has to pick one of them.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *object = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
        *object = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame))
        *object = static_cast<IOleInPlaceFrame*>(this);
    else if (IsEqualIID(riid, IID_IDocHostUIHandler))
        *object = static_cast<IDocHostUIHandler*>(this);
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
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;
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

// The new object's single reference passes to the caller, so there is no AddRef here. Each call
// makes another object.
HRESULT BrowserSite::GetExternal(IDispatch** external) {
    if (!external)
        return E_POINTER;
    *external = NewExternalObject();
    return S_OK;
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
