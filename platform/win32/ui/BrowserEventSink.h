/*
 * Receives a web browser control's events as a reference-counted COM object and passes them to
 * BrowserHost through Invoke. The control may hold a reference longer than the host does, so the
 * host calls Detach before its own Release, and later events are then dropped.
 */
#pragma once
// The DWebBrowserEvents2 connection of one hosted control: every event it fires is
// handed to its host while the host is there.
#include "platform/Win32Names.h"

#include "platform/win32/ui/ComObject.h"

#include <oaidl.h>

namespace platform::ui {

class BrowserHost;

class BrowserEventSink final : public IDispatch {
public:
    explicit BrowserEventSink(BrowserHost* host) : m_host(host) {}
    void Detach() { m_host = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return m_count.AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_count.ReleaseImpl(this); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Events arrive by DISPID, so no name lookup is offered.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override;

private:
    // Private, so that the object ends through Release and not by a plain delete or on the stack.
    ~BrowserEventSink() = default;
    friend class ComRefCount;

    ComRefCount m_count;
    // Not owned; null after Detach.
    BrowserHost* m_host;
};

} // namespace platform::ui
