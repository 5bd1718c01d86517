#include "platform/linux/ui/NavigationAction.h"

#include "platform/linux/ui/WebKitLibrary.h"

#include "platform/Text.h"

#include <cstring>
#include <string>

namespace platform::ui {

namespace {

std::string WithoutFragment(const char* uri) {
    std::string text = uri ? uri : "";
    const size_t hash = text.find('#');
    return hash == std::string::npos ? text : text.substr(0, hash);
}

std::wstring OriginOf(const char* uri) {
    if (!uri || !*uri)
        return std::wstring();
    WebKitSecurityOrigin* origin = WebKit().webkit_security_origin_new_for_uri(uri);
    if (!origin)
        return std::wstring();
    // An opaque origin has no text.
    std::wstring text;
    gchar* value = WebKit().webkit_security_origin_to_string(origin);
    if (value && std::strcmp(value, "null") != 0)
        text = FromUtf8(value);
    g_free(value);
    WebKit().webkit_security_origin_unref(origin);
    return text;
}

// A target named by a link or form of the starting document other than its own
// window sends the navigation into another frame.
bool TargetsOwnWindow(WebKitNavigationAction* action) {
    const char* target = WebKit().webkit_navigation_action_get_frame_name(action);
    return !target || !*target || std::strcmp(target, "_self") == 0 ||
           std::strcmp(target, "_top") == 0 || std::strcmp(target, "_parent") == 0;
}

} // namespace

Navigation DescribeNavigation(WebKitWebView* view, WebKitNavigationAction* action) {
    Navigation navigation;
    WebKitURIRequest* request =
        action ? WebKit().webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? WebKit().webkit_uri_request_get_uri(request) : nullptr;
    navigation.url = uri ? FromUtf8(uri) : std::wstring();
    if (!action)
        return navigation;
    if (const char* method = WebKit().webkit_uri_request_get_http_method(request))
        navigation.method = FromUtf8(method);
    if (WebKit().webkit_navigation_action_is_redirect(action)) {
        navigation.start = NavigationStart::Redirect;
    } else {
        switch (WebKit().webkit_navigation_action_get_navigation_type(action)) {
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            navigation.start = NavigationStart::HistoryOrReload;
            break;
        default:
            navigation.start = NavigationStart::UserOrScript;
            break;
        }
    }
    // WebKit names the document that started a navigation only through the referrer
    // it sends (a document cannot make it name another origin), and tells the host
    // neither the frame that started it nor the frame it replaces. The top-level
    // document is taken to be both when the referrer is its own address: a frame's
    // document has an address of its own, and a referrer left out leaves the source
    // unknown. A child made from text of its parent (srcdoc, about:blank) sends its
    // parent's address and so cannot be told apart from it here.
    SoupMessageHeaders* headers = WebKit().webkit_uri_request_get_http_headers(request);
    const char* referrer =
        headers ? WebKit().soup_message_headers_get_one(headers, "Referer") : nullptr;
    navigation.sourceOrigin = OriginOf(referrer);
    const char* current = view ? WebKit().webkit_web_view_get_uri(view) : nullptr;
    navigation.mainFrame = referrer && current && *referrer &&
                           WithoutFragment(referrer) == WithoutFragment(current) &&
                           TargetsOwnWindow(action);
    return navigation;
}

} // namespace platform::ui
