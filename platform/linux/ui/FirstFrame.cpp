#include "platform/linux/ui/FirstFrame.h"

#include <memory>
#include <utility>
#include <vector>

namespace platform::ui {

namespace {

using Tasks = std::vector<std::function<void()>>;

gboolean RunTasks(gpointer data) {
    for (auto& task : *static_cast<Tasks*>(data))
        task();
    return G_SOURCE_REMOVE;
}

void DeleteTasks(gpointer data) {
    delete static_cast<Tasks*>(data);
}

// From the main loop, after the frame being drawn has been finished and sent: idle work
// runs after drawing and event handling.
void RunSoon(Tasks tasks) {
    if (tasks.empty())
        return;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, RunTasks, new Tasks(std::move(tasks)), DeleteTasks);
}

void FirstFrameShown(Dialog::Native& window) {
    if (window.firstFrameShown)
        return;
    window.firstFrameShown = true;
    RunSoon(std::exchange(window.afterFirstFrame, {}));
}

gboolean OnDrawn(GtkWidget*, cairo_t*, gpointer data) {
    FirstFrameShown(*static_cast<Dialog::Native*>(data));
    return FALSE;
}

// A window whose shape is empty (no picture, or nothing on a see-through one) is never
// drawn: being mapped is all it shows.
bool HasVisibleArea(const Dialog::Native& window) {
    if (window.picture)
        return window.pictureShape && !cairo_region_is_empty(window.pictureShape);
    if (window.keyTransparent)
        return !window.controlAreas.empty();
    return true;
}

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
    Dialog::Native& window = *static_cast<Dialog::Native*>(data);
    if (!HasVisibleArea(window))
        FirstFrameShown(window);
    return FALSE;
}

} // namespace

void WatchFirstFrame(Dialog::Native& window) {
    g_signal_connect_after(window.window, "draw", G_CALLBACK(OnDrawn), &window);
    gtk_widget_add_events(window.window, GDK_STRUCTURE_MASK);
    g_signal_connect(window.window, "map-event", G_CALLBACK(OnMapped), &window);
}

void AfterFirstFrame(Dialog::Native& window, std::function<void()> task) {
    if (window.firstFrameShown) {
        RunSoon(Tasks{std::move(task)});
        return;
    }
    window.afterFirstFrame.push_back(std::move(task));
}

} // namespace platform::ui
