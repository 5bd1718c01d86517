/*
 * Looks up a name on a script object and invokes it as a method, with the given strings as BSTR
 * arguments. The name is resolved before the arguments are built, so an unknown name costs no
 * copies of them. The argument list owns its strings until after the call, and the result and
 * exception texts are freed on success and failure alike.
 */
#include "platform/win32/ui/ScriptInvoke.h"

#include <oleauto.h>

namespace platform::ui {

namespace {

// The arguments as BSTR values, last first, as IDispatch::Invoke takes them.
class ArgumentList {
public:
    explicit ArgumentList(const std::vector<std::wstring>& args) : m_values(args.size()) {
        for (size_t i = 0; i < args.size(); ++i) {
            // With three arguments args[0] lands in m_values[2] and args[2] in m_values[0].
            VARIANT& value = m_values[args.size() - 1 - i];
            ::VariantInit(&value);
            V_VT(&value) = VT_BSTR;
            V_BSTR(&value) = ::SysAllocStringLen(args[i].data(), static_cast<UINT>(args[i].size()));
        }
    }
    ~ArgumentList() {
        for (VARIANT& value : m_values)
            ::VariantClear(&value);
    }
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    // An empty string still gets a BSTR that is not null, so a null here means that an allocation
    // failed.
    bool Complete() const {
        for (const VARIANT& value : m_values)
            if (!V_BSTR(&value))
                return false;
        return true;
    }
    DISPPARAMS Params() {
        DISPPARAMS params{};
        // The pointer leads into m_values, so the list must outlive the Invoke call that uses it.
        params.rgvarg = m_values.empty() ? nullptr : m_values.data();
        params.cArgs = static_cast<UINT>(m_values.size());
        return params;
    }

private:
    std::vector<VARIANT> m_values;
};

} // namespace

bool CallScriptFunction(IDispatch* script, const std::wstring& name,
                        const std::vector<std::wstring>& args) {
    if (!script || name.empty())
        return false;
    BSTR text = ::SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    if (!text)
        return false;
    DISPID id = DISPID_UNKNOWN;
    HRESULT status = script->GetIDsOfNames(IID_NULL, &text, 1, LOCALE_USER_DEFAULT, &id);
    ::SysFreeString(text);
    if (FAILED(status))
        return false;
    ArgumentList list(args);
    if (!list.Complete())
        return false;
    DISPPARAMS params = list.Params();
    VARIANT result;
    ::VariantInit(&result);
    // Zeroed so that the SysFreeString calls below get null, which they accept, when the call
    // reports no exception.
    EXCEPINFO exception{};
    UINT badArgument = 0;
    status = script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                            &exception, &badArgument);
    ::VariantClear(&result);
    ::SysFreeString(exception.bstrSource);
    ::SysFreeString(exception.bstrDescription);
    ::SysFreeString(exception.bstrHelpFile);
    return SUCCEEDED(status);
}

} // namespace platform::ui
