/*
 * One list of function names drives both the table and its loading: it is expanded here into the
 * members of WebKitLibrary and again by the loader, which looks up each name in the shared
 * library. Callers first need a non-null result from LoadWebKit, then make their calls through
 * WebKit(), which returns the table without checking it. The cast helpers at the end go through
 * the same table, because a type check needs a WebKit function too. To use a further function, add
 * its name to the list; a name the installed library lacks makes the whole load fail, not just
 * that call.
 */
#pragma once
// WebKitGTK, loaded when the first web view is made rather than with the program: the
// library and the hundred-odd it pulls in take longer to load than everything else the
// launcher does before its window shows. The program is compiled against WebKit's
// headers and reaches its functions only through this table.
#include <webkit2/webkit2.h>

namespace platform::ui {

// Every WebKit (and libsoup, JavaScriptCore) function the window layer calls.
#define VARNOQ_WEBKIT_FUNCTIONS(X)                                                                 \
    X(jsc_value_is_boolean)                                                                        \
    X(jsc_value_to_boolean)                                                                        \
    X(soup_message_headers_get_one)                                                                \
    X(webkit_navigation_action_get_frame_name)                                                     \
    X(webkit_navigation_action_get_navigation_type)                                                \
    X(webkit_navigation_action_get_request)                                                        \
    X(webkit_navigation_action_is_redirect)                                                        \
    X(webkit_navigation_policy_decision_get_navigation_action)                                     \
    X(webkit_navigation_policy_decision_get_type)                                                  \
    X(webkit_policy_decision_get_type)                                                             \
    X(webkit_policy_decision_ignore)                                                               \
    X(webkit_policy_decision_use)                                                                  \
    X(webkit_security_origin_new_for_uri)                                                          \
    X(webkit_security_origin_to_string)                                                            \
    X(webkit_security_origin_unref)                                                                \
    X(webkit_settings_set_enable_developer_extras)                                                 \
    X(webkit_settings_set_javascript_can_open_windows_automatically)                               \
    X(webkit_uri_request_get_http_headers)                                                         \
    X(webkit_uri_request_get_http_method)                                                          \
    X(webkit_uri_request_get_uri)                                                                  \
    X(webkit_user_content_manager_add_script)                                                      \
    X(webkit_user_content_manager_new)                                                             \
    X(webkit_user_script_new)                                                                      \
    X(webkit_user_script_unref)                                                                    \
    X(webkit_web_view_evaluate_javascript)                                                         \
    X(webkit_web_view_evaluate_javascript_finish)                                                  \
    X(webkit_web_view_get_settings)                                                                \
    X(webkit_web_view_get_type)                                                                    \
    X(webkit_web_view_get_uri)                                                                     \
    X(webkit_web_view_load_uri)                                                                    \
    X(webkit_web_view_new_with_related_view)                                                       \
    X(webkit_settings_new)                                                                         \
    X(webkit_settings_set_enable_2d_canvas_acceleration)                                           \
    X(webkit_settings_set_enable_html5_database)                                                   \
    X(webkit_settings_set_enable_webrtc)                                                           \
    X(webkit_settings_set_enable_media_stream)                                                     \
    X(webkit_settings_set_enable_encrypted_media)                                                  \
    X(webkit_settings_set_enable_mediasource)                                                      \
    X(webkit_settings_set_enable_webaudio)                                                         \
    X(webkit_settings_set_enable_webgl)                                                            \
    X(webkit_web_context_set_cache_model)                                                          \
    X(webkit_web_context_get_default)                                                              \
    X(webkit_settings_set_hardware_acceleration_policy)                                            \
    X(webkit_web_view_new_with_user_content_manager)

// A load that finds some names missing still fills in the others, so a non-null member does not
// prove that loading succeeded; the result of LoadWebKit does. Members are null until then, and a
// call made too early goes through a null pointer.
struct WebKitLibrary {
// For webkit_web_view_get_uri this gives a pointer member of that same name, with the exact
// signature from WebKit's header. decltype does not evaluate its operand, so naming the function
// here creates no link-time reference to it. The leading :: makes the type come from the global
// function and not from the member being declared under the same name.
#define VARNOQ_WEBKIT_MEMBER(name) decltype(&::name) name = nullptr;
    // The semicolon is part of the member macro, so the entries need no separator. Their order
    // does not matter, since the loader assigns members by name.
    VARNOQ_WEBKIT_FUNCTIONS(VARNOQ_WEBKIT_MEMBER)
#undef VARNOQ_WEBKIT_MEMBER
};

// Loads the library once (on the UI thread); null when it or one of the functions is
// missing, with the reason on standard error.
const WebKitLibrary* LoadWebKit();
// The loaded library; only once LoadWebKit has succeeded (every caller works on a web
// view, which exists only then).
const WebKitLibrary& WebKit();

// Stands in for WebKit's own WEBKIT_WEB_VIEW macro, which calls webkit_web_view_get_type directly
// and would tie the program to the library at link time. Taking gpointer lets callers pass a
// GtkWidget or GObject pointer as it is. The cast adds no reference, so ownership stays as it was.
inline WebKitWebView* AsWebView(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, WebKit().webkit_web_view_get_type(), WebKitWebView);
}
// A failed GObject cast check logs a warning and still returns the same pointer, so this is no
// test of an object's type; null passes through unchanged.
inline WebKitPolicyDecision* AsPolicyDecision(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, WebKit().webkit_policy_decision_get_type(),
                                      WebKitPolicyDecision);
}
// The caller has to know the kind of decision beforehand: OnDecidePolicy compares the decision
// type with the navigation action first and converts the object afterwards.
inline WebKitNavigationPolicyDecision* AsNavigationPolicyDecision(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, WebKit().webkit_navigation_policy_decision_get_type(),
                                      WebKitNavigationPolicyDecision);
}

} // namespace platform::ui
