// Windows only: the settings the launcher makes before the browser control exists, and
// the objects it hands the control, checked on the system's own registry, urlmon and
// COM (Wine's here; the control itself has no engine to render with under Wine).
#include "platform/win32/ui/BrowserKeys.h"
#include "platform/win32/ui/BrowserProcess.h"
#include "platform/win32/ui/BrowserSite.h"
#include "platform/win32/ui/ComObject.h"
#include "platform/win32/ui/ScriptInvoke.h"
#include "platform/win32/ui/SecurityManager.h"
#include "tests/windows/launcher/TestDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform::ui;

TEST(BrowserLockdown, DocumentModeIsWrittenForTheProgramsOwnName) {
    const std::wstring name = OwnExecutableName();
    ASSERT_EQ(name, L"test_browser_lockdown.exe");
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kBrowserEmulationKey, 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
        ::RegDeleteValueW(key, name.c_str());
        ::RegCloseKey(key);
    }
    ASSERT_TRUE(SetModernDocumentMode());
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kBrowserEmulationKey, name.c_str(), RRF_RT_ANY,
                             &type, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 11001u);
    EXPECT_TRUE(SetModernDocumentMode()); // again: the same value
}

TEST(BrowserLockdown, FeatureControlsAreOnForTheProcess) {
    ASSERT_TRUE(HardenBrowserFeatures());
    for (const INTERNETFEATURELIST feature :
         {FEATURE_LOCALMACHINE_LOCKDOWN, FEATURE_ZONE_ELEVATION, FEATURE_RESTRICT_ACTIVEXINSTALL,
          FEATURE_BLOCK_INPUT_PROMPTS})
        EXPECT_NE(std::find(HardeningFeatures().begin(), HardeningFeatures().end(), feature),
                  HardeningFeatures().end())
            << feature;
    for (const INTERNETFEATURELIST feature : HardeningFeatures())
        EXPECT_EQ(::CoInternetIsFeatureEnabled(feature, GET_FEATURE_FROM_PROCESS), S_OK) << feature;
}

// The security manager the site hands out, asked directly and through the system's own
// manager, which asks the site as the control does.
class SiteSecurity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        m_site = new BrowserSite(nullptr, [] { return false; });
    }
    void TearDown() override {
        m_site->Release();
        ::CoUninitialize();
    }

    BrowserSite* m_site = nullptr;
};

const wchar_t* const kZoneAddresses[] = {
    L"http://127.0.0.1:8470/page.html",    // intranet or Internet
    L"http://games.example.com/page.html", // Internet
    L"file:///C:/windows/win.ini",         // the local machine
    L"about:blank",
};

TEST_F(SiteSecurity, ManagerRefusesActiveXInEveryZone) {
    ComPtr<IServiceProvider> services;
    ASSERT_EQ(
        m_site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(services.Out())),
        S_OK);
    ComPtr<IInternetSecurityManager> manager;
    ASSERT_EQ(services->QueryService(SID_SInternetSecurityManager, IID_IInternetSecurityManager,
                                     reinterpret_cast<void**>(manager.Out())),
              S_OK);
    ComPtr<IUnknown> other;
    EXPECT_EQ(services->QueryService(IID_IOleClientSite, IID_IUnknown,
                                     reinterpret_cast<void**>(other.Out())),
              E_NOINTERFACE);
    for (const wchar_t* url : kZoneAddresses) {
        for (const DWORD action :
             {DWORD(URLACTION_ACTIVEX_RUN), DWORD(URLACTION_DOWNLOAD_SIGNED_ACTIVEX),
              DWORD(URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY), DWORD(URLACTION_SCRIPT_SAFE_ACTIVEX),
              DWORD(URLACTION_ACTIVEX_SCRIPTLET_RUN), DWORD(URLACTION_BEHAVIOR_RUN)}) {
            DWORD policy = URLPOLICY_ALLOW;
            EXPECT_EQ(manager->ProcessUrlAction(url, action, reinterpret_cast<BYTE*>(&policy),
                                                sizeof policy, nullptr, 0, PUAF_DEFAULT, 0),
                      S_FALSE);
            EXPECT_EQ(policy, static_cast<DWORD>(URLPOLICY_DISALLOW)) << action;
        }
        // Script and the rest stay with the zone's settings.
        DWORD policy = 0;
        EXPECT_EQ(manager->ProcessUrlAction(url, URLACTION_SCRIPT_RUN,
                                            reinterpret_cast<BYTE*>(&policy), sizeof policy,
                                            nullptr, 0, PUAF_DEFAULT, 0),
                  INET_E_DEFAULT_ACTION);
    }
}

TEST_F(SiteSecurity, SystemManagerAsksTheSitesManager) {
    ComPtr<IInternetSecurityManager> system;
    ASSERT_EQ(::CoInternetCreateSecurityManager(nullptr, system.Out(), 0), S_OK);
    ASSERT_EQ(system->SetSecuritySite(static_cast<IInternetSecurityMgrSite*>(m_site)), S_OK);
    for (const wchar_t* url : kZoneAddresses) {
        DWORD policy = URLPOLICY_ALLOW;
        EXPECT_EQ(system->ProcessUrlAction(url, URLACTION_ACTIVEX_RUN,
                                           reinterpret_cast<BYTE*>(&policy), sizeof policy, nullptr,
                                           0, PUAF_NOUI, 0),
                  S_FALSE)
            << url;
        EXPECT_EQ(policy, static_cast<DWORD>(URLPOLICY_DISALLOW)) << url;
    }
    system->SetSecuritySite(nullptr);
}

TEST_F(SiteSecurity, ExternalOnlyWhereTheHostAllows) {
    ComPtr<IDocHostUIHandler> handler;
    ASSERT_EQ(
        m_site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(handler.Out())),
        S_OK);
    IDispatch* external = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(handler->GetExternal(&external), S_FALSE);
    EXPECT_EQ(external, nullptr);
    BrowserSite* allowing = new BrowserSite(nullptr, [] { return true; });
    external = nullptr;
    EXPECT_EQ(allowing->GetExternal(&external), S_OK);
    ASSERT_NE(external, nullptr);
    external->Release();
    allowing->Release();
    // No menu of the control's own.
    POINT at{0, 0};
    EXPECT_EQ(handler->ShowContextMenu(0, &at, nullptr, nullptr), S_OK);
}

TEST(BrowserLockdown, BrowserKeysAreTaken) {
    const struct {
        const char* what;
        KeyPress key;
        bool taken;
    } cases[] = {
        {"F5", {VK_F5, false, false, false}, true},
        {"Ctrl+F5", {VK_F5, true, false, false}, true},
        {"Ctrl+R", {'R', true, false, false}, true},
        {"Ctrl+O", {'O', true, false, false}, true},
        {"Ctrl+N", {'N', true, false, false}, true},
        {"Ctrl+P", {'P', true, false, false}, true},
        {"Ctrl+U (source)", {'U', true, false, false}, true},
        {"Alt+Left", {VK_LEFT, false, true, false}, true},
        {"Alt+Right", {VK_RIGHT, false, true, false}, true},
        {"browser back key", {VK_BROWSER_BACK, false, false, false}, true},
        {"Backspace outside text", {VK_BACK, false, false, false}, true},
        {"Backspace in a text field", {VK_BACK, false, false, true}, false},
        {"Left in a text field", {VK_LEFT, false, false, true}, false},
        {"Ctrl+C", {'C', true, false, false}, false},
        {"Ctrl+V", {'V', true, false, true}, false},
        {"Ctrl+A", {'A', true, false, true}, false},
        {"plain R", {'R', false, false, true}, false},
        {"Tab", {VK_TAB, false, false, false}, false},
        {"Enter", {0x0D, false, false, false}, false},
        {"AltGr+R (Ctrl+Alt)", {'R', true, true, true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsBrowserCommandKey(c.key), c.taken) << c.what;
}

// Stands for the document's script object: records what the launcher asks of it.
class RecordingScript final : public TestDispatch {
public:
    std::wstring askedName;
    std::vector<std::wstring> received;
    WORD flags = 0;
    bool throws = false;

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        askedName = names[0];
        if (count != 1 || askedName == L"missing") {
            ids[0] = DISPID_UNKNOWN;
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = 42;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD how, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT*) override {
        flags = how;
        if (id != 42)
            return DISP_E_MEMBERNOTFOUND;
        received.clear();
        for (UINT i = params->cArgs; i-- > 0;) {
            const VARIANT& value = params->rgvarg[i];
            received.push_back(V_VT(&value) == VT_BSTR
                                   ? std::wstring(V_BSTR(&value), ::SysStringLen(V_BSTR(&value)))
                                   : L"<not a string>");
        }
        if (throws) {
            exception->bstrDescription = ::SysAllocString(L"thrown by the page");
            return DISP_E_EXCEPTION;
        }
        if (result)
            ::VariantInit(result);
        return S_OK;
    }
};

TEST(BrowserLockdown, PageFunctionsGetTheirArgumentsAsStrings) {
    RecordingScript script;
    const std::wstring quoted = L"\");alert(1);(\"";
    const std::wstring nul(L"a\0b", 3);
    const std::vector<std::wstring> args = {L"42",
                                            quoted,
                                            L"C:\\game\\data\\x.pak",
                                            nul,
                                            L"\u4e0b\u8f7d\u5931\u8d25 \U0001F600",
                                            L"\u2028</script>",
                                            L""};
    EXPECT_TRUE(CallScriptFunction(&script, L"progress", args));
    EXPECT_EQ(script.askedName, L"progress");
    EXPECT_EQ(script.flags, DISPATCH_METHOD);
    EXPECT_EQ(script.received, args); // first argument first, every character as it was
    EXPECT_TRUE(CallScriptFunction(&script, L"DownloadComplete", {}));
    EXPECT_TRUE(script.received.empty());
    // A page without the function, or one that throws: nothing happens.
    EXPECT_FALSE(CallScriptFunction(&script, L"missing", {L"x"}));
    script.throws = true;
    EXPECT_FALSE(CallScriptFunction(&script, L"DownloadFailed", {L"reason"}));
    EXPECT_FALSE(CallScriptFunction(nullptr, L"progress", {L"1"}));
    EXPECT_FALSE(CallScriptFunction(&script, L"", {}));
}

} // namespace
