#include "platform/win32/ui/BrowserEventSink.h"

#include "platform/win32/ui/BrowserHost.h"

#include <exdisp.h>

namespace platform::ui {

HRESULT BrowserEventSink::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT BrowserEventSink::GetTypeInfoCount(UINT* count) {
    if (count)
        *count = 0;
    return S_OK;
}

HRESULT BrowserEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
    if (result)
        ::VariantInit(result);
    // The host may go while it handles the event (the launcher quits): it stays
    // referenced through this call only by the control.
    AddRef();
    if (m_host && params)
        m_host->HandleEvent(id, params);
    Release();
    return S_OK;
}

} // namespace platform::ui
