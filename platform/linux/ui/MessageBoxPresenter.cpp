// Message boxes as modal GTK dialogs on the UI thread. A box asked for on another
// thread is handed to the UI thread, and the asking thread waits for the answer.
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/ui/Windowing.h"

#include <condition_variable>
#include <gtk/gtk.h>
#include <mutex>
#include <thread>

namespace platform::ui {

namespace {

std::thread::id g_uiThread;

// The window a new box belongs to: the active one of this program, else the topmost
// shown (an owned pop-up before its owner).
GtkWindow* OwnerWindow() {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* best = nullptr;
    int bestRank = 0;
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_visible(GTK_WIDGET(window)) || GTK_IS_MESSAGE_DIALOG(window))
            continue;
        const int rank = gtk_window_is_active(window)           ? 3
                         : gtk_window_get_transient_for(window) ? 2
                                                                : 1;
        if (rank > bestRank) {
            best = window;
            bestRank = rank;
        }
    }
    g_list_free(windows);
    return best;
}

int ShowOnUiThread(const MessageBoxRequest& request) {
    const bool yesNo = request.buttons == MessageBoxButtons::YesNo;
    const std::string text = ToUtf8(request.text);
    GtkWidget* box = gtk_message_dialog_new(
        OwnerWindow(), GTK_DIALOG_MODAL, yesNo ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_WARNING,
        yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    const std::string caption = request.caption.empty() ? "Error" : ToUtf8(request.caption);
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    if (yesNo)
        gtk_dialog_set_default_response(GTK_DIALOG(box),
                                        request.defaultNo ? GTK_RESPONSE_NO : GTK_RESPONSE_YES);
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (!yesNo)
        return kIdOk;
    return response == GTK_RESPONSE_YES ? kIdYes : kIdNo;
}

struct PendingBox {
    const MessageBoxRequest* request;
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    int answer = 0;
};

gboolean ShowPending(gpointer data) {
    PendingBox* pending = static_cast<PendingBox*>(data);
    const int answer = ShowOnUiThread(*pending->request);
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->answer = answer;
    pending->answered = true;
    pending->done.notify_all();
    return G_SOURCE_REMOVE;
}

int Present(const MessageBoxRequest& request) {
    if (std::this_thread::get_id() == g_uiThread)
        return ShowOnUiThread(request);
    PendingBox pending;
    pending.request = &request;
    // Always queued: running it here would put GTK on this thread.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, ShowPending, &pending, nullptr);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    std::unique_lock<std::mutex> lock(pending.mutex);
    pending.done.wait(lock, [&] { return pending.answered; });
    return pending.answer;
}

} // namespace

void InstallMessageBoxPresenter() {
    if (!WindowingAvailable())
        return;
    g_uiThread = std::this_thread::get_id();
    SetMessageBoxPresenter(Present);
}

} // namespace platform::ui
