/*
 * Opens a hidden window around a new web view, shows it when WebKit reports it ready, and destroys
 * it when its page closes. A shared count of open windows, raised on opening and lowered by the
 * window's destroy signal, limits how many exist at once.
 */
#include "platform/linux/ui/PopupWindows.h"

#include "platform/linux/ui/WebKitLibrary.h"

#include "platform/linux/ui/NavigationPolicy.h"

namespace platform::ui {

namespace {

constexpr int kMaxOpenPopups = 4;
int g_openPopups = 0;

void OnReadyToShow(WebKitWebView* view, gpointer) {
    gtk_widget_show_all(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void OnClose(WebKitWebView* view, gpointer) {
    gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

void OnWindowDestroyed(GtkWidget*, gpointer) {
    --g_openPopups;
}

// The pop-up's own requests for windows are refused: it is not the launcher's page.
GtkWidget* RefuseCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

} // namespace

GtkWidget* OpenPopupWindow(WebKitWebView* opener, WebViewEvents* events,
                           std::shared_ptr<bool> alive) {
    // With four windows open the count is 4 and a fifth request gets null; destroying one brings
    // it to 3 and allows another.
    if (g_openPopups >= kMaxOpenPopups)
        return nullptr;
    GtkWidget* view = WebKit().webkit_web_view_new_with_related_view(opener);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    ++g_openPopups;
    g_signal_connect(window, "destroy", G_CALLBACK(OnWindowDestroyed), nullptr);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(OnReadyToShow), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(OnClose), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(RefuseCreate), nullptr);
    // These windows can outlive the launcher's view, so the shared flag goes along with the raw
    // events pointer: once it is false, navigations are cancelled without touching events.
    ConnectNavigationPolicy(AsWebView(view), events, std::move(alive));
    return view;
}

} // namespace platform::ui
