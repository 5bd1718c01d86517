#include "platform/linux/ui/NativeTypes.h"

#include "platform/Text.h"
#include "platform/linux/ui/FirstFrame.h"
#include "platform/linux/ui/NavigationPolicy.h"
#include "platform/linux/ui/PopupWindows.h"
#include "platform/linux/ui/WebKitLibrary.h"
#include "platform/ui/ScriptCall.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <webkit2/webkit2.h>

namespace platform::ui {

struct WebView::Native {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Dialog* parent = nullptr;
    GtkWidget* view = nullptr; // our reference; destroyed with us
    WebViewEvents* events = nullptr;
    // Created, but the view waits for the first frame of the program's window.
    bool pending = false;
    std::string pendingUri;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

namespace {

// Pages written for the hosted control may call the host's automation method
// window.external.OnStart(n); it does nothing, and must not fail.
const char* const kHostObjectScript =
    "(function(){try{var e=window.external;if(e==null){e={};Object.defineProperty(window,"
    "'external',{value:e,configurable:true,writable:true});}"
    "if(typeof e.OnStart!=='function')e.OnStart=function(n){};}catch(x){}})();";

std::wstring RequestUri(WebKitNavigationAction* action) {
    WebKitURIRequest* request =
        action ? WebKit().webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? WebKit().webkit_uri_request_get_uri(request) : nullptr;
    return uri ? FromUtf8(uri) : std::wstring();
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    WebView::Native& n = *static_cast<WebView::Native*>(data);
    bool cancel = false;
    if (n.events)
        n.events->OnNewWindow(RequestUri(action), cancel);
    if (cancel)
        return nullptr;
    return OpenPopupWindow(view, n.events, n.alive);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    WebView::Native& n = *static_cast<WebView::Native*>(data);
    if (event != WEBKIT_LOAD_FINISHED || !n.events)
        return;
    const char* uri = WebKit().webkit_web_view_get_uri(view);
    n.events->OnDocumentComplete(uri ? FromUtf8(uri) : std::wstring());
}

void OnDestroyed(GtkWidget*, gpointer data) {
    WebView::Native& n = *static_cast<WebView::Native*>(data);
    g_clear_object(&n.view);
}

void UpdateArea(WebView::Native& n) {
    // Parts beyond the window's edges are cut off by the window itself.
    if (Dialog::Native* dialog = n.parent ? n.parent->NativeWindow() : nullptr)
        SetControlArea(*dialog, &n, n.view != nullptr, n.x, n.y, n.width, n.height);
}

// One context for the launcher's page and the windows it opens. It caches as a viewer of
// one document does (no page kept for going back, small memory caches). Website data
// (cookies, storage) stays on disk as before: pages may rely on it between starts.
WebKitWebContext* LauncherWebContext() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* made = WebKit().webkit_web_context_get_default();
        WebKit().webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

// What the page needs and nothing more: no GPU compositing (on a machine without a
// suitable GPU it runs a software GL stack in the page's process), and none of the
// features a page written for the hosted control cannot have used.
WebKitSettings* SettingsForOnePage() {
    WebKitSettings* settings = WebKit().webkit_settings_new();
    WebKit().webkit_settings_set_hardware_acceleration_policy(
        settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKit().webkit_settings_set_enable_webgl(settings, FALSE);
    WebKit().webkit_settings_set_enable_webaudio(settings, FALSE);
    WebKit().webkit_settings_set_enable_mediasource(settings, FALSE);
    WebKit().webkit_settings_set_enable_encrypted_media(settings, FALSE);
    WebKit().webkit_settings_set_enable_media_stream(settings, FALSE);
    WebKit().webkit_settings_set_enable_webrtc(settings, FALSE);
    WebKit().webkit_settings_set_enable_html5_database(settings, FALSE);
    WebKit().webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
    // The hosted control lets pages open windows from script; each one is asked for.
    WebKit().webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    WebKit().webkit_settings_set_enable_developer_extras(settings, FALSE);
    return settings;
}

void MakeView(WebView::Native& n) {
    Dialog::Native* dialog = n.parent ? n.parent->NativeWindow() : nullptr;
    n.pending = false;
    if (n.view || !dialog || !dialog->layout || !LoadWebKit())
        return;
    WebKitUserContentManager* content = WebKit().webkit_user_content_manager_new();
    WebKitUserScript* script = WebKit().webkit_user_script_new(
        kHostObjectScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKit().webkit_user_content_manager_add_script(content, script);
    WebKit().webkit_user_script_unref(script);
    WebKitWebContext* context = LauncherWebContext();
    WebKitSettings* settings = SettingsForOnePage();
    n.view =
        GTK_WIDGET(g_object_new(WebKit().webkit_web_view_get_type(), "web-context", context,
                                "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_ref_sink(n.view);
    ConnectNavigationPolicy(AsWebView(n.view), n.events, n.alive);
    g_signal_connect(n.view, "create", G_CALLBACK(OnCreate), &n);
    g_signal_connect(n.view, "load-changed", G_CALLBACK(OnLoadChanged), &n);
    g_signal_connect(n.view, "destroy", G_CALLBACK(OnDestroyed), &n);
    gtk_layout_put(GTK_LAYOUT(dialog->layout), n.view, n.x, n.y);
    gtk_widget_set_size_request(n.view, n.width, n.height);
    gtk_widget_show(n.view);
    UpdateArea(n);
    if (!n.pendingUri.empty())
        WebKit().webkit_web_view_load_uri(AsWebView(n.view),
                                          std::exchange(n.pendingUri, {}).c_str());
}

} // namespace

WebView::WebView() : m_native(std::make_unique<Native>()) {}

WebView::~WebView() {
    Native& n = *m_native;
    *n.alive = false;
    if (!n.view)
        return;
    GtkWidget* view = n.view;
    g_signal_handlers_disconnect_by_data(view, &n);
    n.view = nullptr;
    gtk_widget_destroy(view);
    g_object_unref(view);
    if (n.parent && n.parent->NativeWindow())
        SetControlArea(*n.parent->NativeWindow(), &n, false, 0, 0, 0, 0);
}

// The view and WebKit's processes are set up once the window that carries the launcher
// has shown its first frame: the picture is on the screen before anything slow starts.
bool WebView::Create(Dialog& parent, int x, int y, int width, int height, WebViewEvents* events) {
    Native& n = *m_native;
    Dialog::Native* dialog = parent.NativeWindow();
    if (n.view || n.pending || !dialog || !dialog->layout)
        return false;
    n.parent = &parent;
    n.events = events;
    n.pending = true;
    MoveWindow(x, y, width, height);
    Dialog* carrier = &parent;
    while (carrier->GetOwner())
        carrier = carrier->GetOwner();
    AfterFirstFrame(*carrier->NativeWindow(), [native = &n, alive = n.alive] {
        if (*alive)
            MakeView(*native);
    });
    return true;
}

bool WebView::IsCreated() const {
    return m_native->view != nullptr || m_native->pending;
}

void WebView::MoveWindow(int x, int y, int width, int height) {
    Native& n = *m_native;
    n.x = ClampPosition(x);
    n.y = ClampPosition(y);
    n.width = ClampSize(width);
    n.height = ClampSize(height);
    if (!n.view)
        return;
    Dialog::Native* dialog = n.parent->NativeWindow();
    if (dialog && dialog->layout)
        gtk_layout_move(GTK_LAYOUT(dialog->layout), n.view, n.x, n.y);
    gtk_widget_set_size_request(n.view, n.width, n.height);
    UpdateArea(n);
}

void WebView::Navigate(const std::wstring& url) {
    Native& n = *m_native;
    const std::string uri = url.empty() ? std::string("about:blank") : ToUtf8(url);
    if (n.pending)
        n.pendingUri = uri; // loaded as soon as the view is there
    if (!n.view)
        return;
    WebKit().webkit_web_view_load_uri(AsWebView(n.view), uri.c_str());
}

bool WebView::HasDocument() const {
    return m_native->view && WebKit().webkit_web_view_get_uri(AsWebView(m_native->view));
}

void WebView::CallFunction(const std::wstring& name, const std::vector<std::wstring>& args) {
    if (!HasDocument())
        return;
    const std::string script = FunctionCallScript(name, args);
    WebKit().webkit_web_view_evaluate_javascript(AsWebView(m_native->view), script.c_str(),
                                                 static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

} // namespace platform::ui
