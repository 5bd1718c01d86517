/*
 * Answers the security questions of a hosted browser control by refusing a fixed set of URL
 * actions and handing everything else back. INET_E_DEFAULT_ACTION is the answer that hands a
 * question back, and ProcessUrlAction is the one method that can say no. It asks RefusesUrlAction,
 * which looks at the action number alone, so neither the address nor the zone can change a
 * refusal. The object is counted by reference like any COM object.
 */
#include "platform/win32/ui/SecurityManager.h"

#include "platform/win32/ui/ComObject.h"

namespace platform::ui {

namespace {

class CSecurityManager final : public IInternetSecurityManager {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetSecurityManager)) {
            *object = static_cast<IInternetSecurityManager*>(this);
            // The pointer handed out carries a reference of its own, which the receiver must
            // release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_count.AddRefImpl(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_count.ReleaseImpl(this); }

    // What this manager does not decide, the system's manager does.
    HRESULT STDMETHODCALLTYPE SetSecuritySite(IInternetSecurityMgrSite*) override {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE GetSecuritySite(IInternetSecurityMgrSite** site) override {
        // Output pointers are set to null before the question is passed on, so a caller that reads
        // them finds no stray value.
        if (site)
            *site = nullptr;
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE MapUrlToZone(LPCWSTR, DWORD*, DWORD) override {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE GetSecurityId(LPCWSTR, BYTE*, DWORD*, DWORD_PTR) override {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE ProcessUrlAction(LPCWSTR, DWORD action, BYTE* policy,
                                               DWORD policySize, BYTE*, DWORD, DWORD,
                                               DWORD) override {
        if (!RefusesUrlAction(action))
            return INET_E_DEFAULT_ACTION;
        // The policy is written only when the buffer can hold a whole DWORD. The refusal does not
        // depend on it, as S_FALSE is returned either way.
        if (policy && policySize >= sizeof(DWORD)) {
            const DWORD disallow = URLPOLICY_DISALLOW;
            ::CopyMemory(policy, &disallow, sizeof disallow);
        }
        return S_FALSE; // not allowed
    }
    HRESULT STDMETHODCALLTYPE QueryCustomPolicy(LPCWSTR, REFGUID, BYTE** policy, DWORD* size, BYTE*,
                                                DWORD, DWORD) override {
        if (policy)
            *policy = nullptr;
        if (size)
            *size = 0;
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE SetZoneMapping(DWORD, LPCWSTR, DWORD) override {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE GetZoneMappings(DWORD, IEnumString** mappings, DWORD) override {
        if (mappings)
            *mappings = nullptr;
        return INET_E_DEFAULT_ACTION;
    }

private:
    ComRefCount m_count;
};

// Both ends belong to the range, which is why the last range below ends at URLACTION_FEATURE_MIN -
// 1: the first feature action itself is not refused.
bool Within(DWORD action, DWORD first, DWORD last) {
    return action >= first && action <= last;
}

} // namespace

bool RefusesUrlAction(DWORD action) {
    // ActiveX downloads, ActiveX controls and scriptlets, script reaching ActiveX or
    // Java, Java, and the behaviours (binary and script) with the .NET controls beside
    // them, which run code of their own outside the page's script.
    return Within(action, URLACTION_DOWNLOAD_MIN, URLACTION_DOWNLOAD_MAX) ||
           Within(action, URLACTION_ACTIVEX_MIN, URLACTION_ACTIVEX_MAX) ||
           action == URLACTION_SCRIPT_OVERRIDE_SAFETY || action == URLACTION_SCRIPT_JAVA_USE ||
           action == URLACTION_SCRIPT_SAFE_ACTIVEX ||
           Within(action, URLACTION_JAVA_MIN, URLACTION_JAVA_MAX) ||
           Within(action, URLACTION_BEHAVIOR_MIN, URLACTION_FEATURE_MIN - 1);
}

// No AddRef is made here, so the caller's one reference has to be the one m_count begins with.
IInternetSecurityManager* NewSecurityManager() {
    return new CSecurityManager();
}

} // namespace platform::ui
