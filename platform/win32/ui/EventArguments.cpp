#include "platform/win32/ui/EventArguments.h"

#include "platform/win32/ui/ComObject.h"
#include "platform/win32/ui/FrameList.h"

#include <oleauto.h>

namespace platform::ui {

namespace {

// Event arguments come by value or by reference, depending on the control.
const VARIANT& Deref(const VARIANT& value) {
    if (V_VT(&value) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(&value))
        return *V_VARIANTREF(&value);
    return value;
}

} // namespace

std::wstring TextOf(const VARIANT& argument) {
    const VARIANT& value = Deref(argument);
    if (V_VT(&value) == VT_BSTR && V_BSTR(&value))
        return std::wstring(V_BSTR(&value), ::SysStringLen(V_BSTR(&value)));
    if (V_VT(&value) == (VT_BYREF | VT_BSTR) && V_BSTRREF(&value) && *V_BSTRREF(&value))
        return std::wstring(*V_BSTRREF(&value), ::SysStringLen(*V_BSTRREF(&value)));
    return std::wstring();
}

IDispatch* DispatchOf(const VARIANT& argument) {
    const VARIANT& value = Deref(argument);
    if (V_VT(&value) == VT_DISPATCH)
        return V_DISPATCH(&value);
    if (V_VT(&value) == (VT_BYREF | VT_DISPATCH) && V_DISPATCHREF(&value))
        return *V_DISPATCHREF(&value);
    return nullptr;
}

bool HasData(const VARIANT& argument) {
    const VARIANT& value = Deref(argument);
    if (!(V_VT(&value) & VT_ARRAY))
        return false;
    SAFEARRAY* array = (V_VT(&value) & VT_BYREF)
                           ? (V_ARRAYREF(&value) ? *V_ARRAYREF(&value) : nullptr)
                           : V_ARRAY(&value);
    LONG lower = 0;
    LONG upper = -1;
    return array && SUCCEEDED(::SafeArrayGetLBound(array, 1, &lower)) &&
           SUCCEEDED(::SafeArrayGetUBound(array, 1, &upper)) && upper >= lower;
}

void SetCancel(VARIANT& argument, bool cancel) {
    if (V_VT(&argument) == (VT_BYREF | VT_BOOL) && V_BOOLREF(&argument))
        *V_BOOLREF(&argument) = cancel ? VARIANT_TRUE : VARIANT_FALSE;
}

bool IsCancelled(const VARIANT& argument) {
    return V_VT(&argument) == (VT_BYREF | VT_BOOL) && V_BOOLREF(&argument) &&
           *V_BOOLREF(&argument) != VARIANT_FALSE;
}

bool SameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b)
        return false;
    ComPtr<IUnknown> first;
    ComPtr<IUnknown> second;
    return SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(first.Out()))) &&
           SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(second.Out()))) &&
           first.Get() == second.Get();
}

bool ReadBeforeNavigate2(const DISPPARAMS& params, IUnknown* topBrowser,
                         ReportedNavigation& report) {
    if (params.cArgs < 7 || !params.rgvarg)
        return false;
    const VARIANT* args = params.rgvarg; // in reverse order
    IDispatch* frame = DispatchOf(args[6]);
    report.url = TextOf(args[5]);
    report.navigatesTopBrowser = SameObject(frame, topBrowser);
    report.targetFrameName = TextOf(args[3]);
    report.hasPostData = HasData(args[2]);
    report.frameDocumentUrl = LocationOf(frame);
    return true;
}

} // namespace platform::ui
