#include "platform/linux/ui/NavigationPolicy.h"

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
        webkit_policy_decision_ignore(pending->decision);
    else
        webkit_policy_decision_use(pending->decision);
    return G_SOURCE_REMOVE;
}

void FreePendingNavigation(gpointer data) {
    PendingNavigation* pending = static_cast<PendingNavigation*>(data);
    g_object_unref(pending->decision);
    delete pending;
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    const PolicyTarget& target = *static_cast<PolicyTarget*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // The window itself is asked for through "create", for links and scripts alike.
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto* pending = new PendingNavigation{target, WEBKIT_POLICY_DECISION(g_object_ref(decision)),
                                          DescribeNavigation(view, action)};
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_HIGH_IDLE);
    g_source_set_callback(source, DecideNavigation, pending, FreePendingNavigation);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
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
