#include "platform/linux/ui/NavigationPolicy.h"

#include "platform/linux/ui/WebKitLibrary.h"

#include "platform/linux/ui/NavigationAction.h"

namespace platform::ui {

namespace {

struct PolicyTarget {
    WebViewEvents* events;
    std::shared_ptr<bool> alive;
};

// A navigation waiting for the launcher's answer. The answer is given from the main
// loop, not inside the control's own call: the handler may run a modal message box,
// and the control handles nothing of the page while one of its calls is in progress.
struct PendingNavigation {
    PolicyTarget target;
    WebKitPolicyDecision* decision;
    Navigation navigation;
};

gboolean DecideNavigation(gpointer data) {
    PendingNavigation* pending = static_cast<PendingNavigation*>(data);
    bool cancel = !*pending->target.alive;
    if (!cancel && pending->target.events)
        pending->target.events->OnBeforeNavigate(pending->navigation, cancel);
    if (cancel)
        WebKit().webkit_policy_decision_ignore(pending->decision);
    else
        WebKit().webkit_policy_decision_use(pending->decision);
    return G_SOURCE_REMOVE;
}

void FreePendingNavigation(gpointer data) {
    PendingNavigation* pending = static_cast<PendingNavigation*>(data);
    g_object_unref(pending->decision);
    delete pending;
}

void ScheduleDecision(PendingNavigation* pending) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
    g_source_set_callback(source, DecideNavigation, pending, FreePendingNavigation);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

// Whether the top-level document holds a sandboxed frame whose document sends the
// top-level document's own address as its referrer (made from text: srcdoc, no source,
// about:, data:, or the same address). Such a frame's navigations look like the page's
// own; while one is there, the page is not taken for the starting document. Run in a
// world of its own, which the page's scripts cannot reach.
const char* const kSandboxedTextFrameScript = R"JS((function () {
  var page = location.href.split('#')[0];
  function textFrame(frame) {
    if (!frame.hasAttribute('sandbox')) return false;
    if (frame.hasAttribute('srcdoc')) return true;
    var src = (frame.getAttribute('src') || '').trim();
    return !src || /^(about|data|blob|javascript):/i.test(src) || frame.src.split('#')[0] === page;
  }
  function holds(doc) {
    var frames = doc.querySelectorAll('iframe, frame');
    for (var i = 0; i < frames.length; i++) {
      if (textFrame(frames[i])) return true;
      var inner = null;
      try { inner = frames[i].contentDocument; } catch (e) {}
      if (inner && holds(inner)) return true;
    }
    return false;
  }
  return holds(document);
})())JS";

void OnSandboxedTextFrameChecked(GObject* view, GAsyncResult* result, gpointer data) {
    PendingNavigation* pending = static_cast<PendingNavigation*>(data);
    GError* error = nullptr;
    JSCValue* value =
        WebKit().webkit_web_view_evaluate_javascript_finish(AsWebView(view), result, &error);
    // Unanswered counts as held: the page is then not taken for the starting document.
    const bool held =
        !value || !WebKit().jsc_value_is_boolean(value) || WebKit().jsc_value_to_boolean(value);
    if (held)
        pending->navigation.mainFrame = false;
    if (value)
        g_object_unref(value);
    g_clear_error(&error);
    ScheduleDecision(pending);
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    const PolicyTarget& target = *static_cast<PolicyTarget*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The window itself is asked for through "create", for links and scripts alike.
        WebKit().webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        WebKit().webkit_navigation_policy_decision_get_navigation_action(
            AsNavigationPolicyDecision(decision));
    auto* pending = new PendingNavigation{target, AsPolicyDecision(g_object_ref(decision)),
                                          DescribeNavigation(view, action)};
    const std::wstring& url = pending->navigation.url;
    if (pending->navigation.mainFrame &&
        (url.rfind(L"http://", 0) == 0 || url.rfind(L"https://", 0) == 0)) {
        // The referrer alone cannot tell the page from a sandboxed frame made from text.
        // (Web addresses only: WebKit may wait for the answer on about: and srcdoc loads
        // without running the page's scripts.)
        WebKit().webkit_web_view_evaluate_javascript(view, kSandboxedTextFrameScript, -1,
                                                     "varnoq-navigation", nullptr, nullptr,
                                                     OnSandboxedTextFrameChecked, pending);
        return TRUE;
    }
    ScheduleDecision(pending);
    return TRUE;
}

void FreePolicyTarget(gpointer data, GClosure*) {
    delete static_cast<PolicyTarget*>(data);
}

} // namespace

void ConnectNavigationPolicy(WebKitWebView* view, WebViewEvents* events,
                             std::shared_ptr<bool> alive) {
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(OnDecidePolicy),
                          new PolicyTarget{events, std::move(alive)}, FreePolicyTarget,
                          GConnectFlags(0));
}

} // namespace platform::ui
