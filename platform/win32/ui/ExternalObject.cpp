/*
 * Implements a late-bound automation object with a single method and no type information. A script
 * first turns the method name into an id through GetIDsOfNames, then passes that id to Invoke,
 * which ignores the arguments.
 */
#include "platform/win32/ui/ExternalObject.h"

#include "platform/win32/ui/ComObject.h"

#include <cwchar>

namespace platform::ui {

namespace {

// Must not be 0, which is DISPID_VALUE, the default member.
constexpr DISPID kOnStart = 1;

class CExternalObject final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_count.AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_count.ReleaseImpl(this); }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT result = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // Only the first entry is the member name; the others name its arguments, which are
            // unknown here. So "onstart" alone gives id 1 and S_OK, while "onstart" with "n" gives
            // 1, DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
            const bool onStart = i == 0 && names[i] && ::_wcsicmp(names[i], L"OnStart") == 0;
            ids[i] = onStart ? kOnStart : DISPID_UNKNOWN;
            if (!onStart)
                result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (id != kOnStart)
            return DISP_E_MEMBERNOTFOUND;
        // The caller's storage may be uninitialised, so it is set to empty without reading its old
        // type, as VariantClear would.
        if (result)
            ::VariantInit(result);
        return S_OK;
    }

private:
    ComRefCount m_count;
};

} // namespace

IDispatch* NewExternalObject() {
    return new CExternalObject();
}

} // namespace platform::ui
