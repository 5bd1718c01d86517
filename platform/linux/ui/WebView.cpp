#include "platform/linux/ui/NativeTypes.h"

#include "platform/Text.h"
#include "platform/linux/ui/NavigationPolicy.h"
#include "platform/linux/ui/PopupWindows.h"
#include "platform/linux/ui/ScriptCall.h"

#include <algorithm>
#include <memory>
#include <webkit2/webkit2.h>

namespace platform::ui {

struct WebView::Native {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Dialog* parent = nullptr;
    GtkWidget* view = nullptr; // our reference; destroyed with us
    WebViewEvents* events = nullptr;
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
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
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
    const char* uri = webkit_web_view_get_uri(view);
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

bool WebView::Create(Dialog& parent, int x, int y, int width, int height, WebViewEvents* events) {
    Native& n = *m_native;
    Dialog::Native* dialog = parent.NativeWindow();
    if (n.view || !dialog || !dialog->layout)
        return false;
    n.parent = &parent;
    n.events = events;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kHostObjectScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    n.view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    g_object_ref_sink(n.view);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(n.view));
    // The hosted control lets pages open windows from script; each one is asked for.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    ConnectNavigationPolicy(WEBKIT_WEB_VIEW(n.view), events, n.alive);
    g_signal_connect(n.view, "create", G_CALLBACK(OnCreate), &n);
    g_signal_connect(n.view, "load-changed", G_CALLBACK(OnLoadChanged), &n);
    g_signal_connect(n.view, "destroy", G_CALLBACK(OnDestroyed), &n);
    gtk_layout_put(GTK_LAYOUT(dialog->layout), n.view, x, y);
    gtk_widget_show(n.view);
    MoveWindow(x, y, width, height);
    return true;
}

bool WebView::IsCreated() const {
    return m_native->view != nullptr;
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
    if (!n.view)
        return;
    const std::string uri = url.empty() ? std::string("about:blank") : ToUtf8(url);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(n.view), uri.c_str());
}

bool WebView::HasDocument() const {
    return m_native->view && webkit_web_view_get_uri(WEBKIT_WEB_VIEW(m_native->view));
}

void WebView::CallFunction(const std::wstring& name, const std::vector<std::wstring>& args) {
    if (!HasDocument())
        return;
    const std::string script = FunctionCallScript(name, args);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_native->view), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

} // namespace platform::ui
