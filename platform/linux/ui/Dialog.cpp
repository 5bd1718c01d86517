/*
 * Runs a dialog as an undecorated GTK window and turns GTK's events into the Windows-style
 * messages its WindowProc and PreTranslateMessage expect. CreateNative builds the window, connects
 * the callbacks with a pointer to Native and sends WM_CREATE; ShowWindow then makes it visible.
 * Native's rect is the shared record of the window's place, written by MoveWindow and by configure
 * events. Owners list their pop-ups so that these are raised, minimised and restored along with
 * them. DestroyWindow clears the widget pointers but leaves Native in place, so calls after it
 * find a null window.
 */
#include "platform/linux/ui/NativeTypes.h"

#include "platform/Messages.h"
#include "platform/linux/ui/FirstFrame.h"
#include "platform/ui/Windowing.h"

#include <algorithm>
#include <gdk/gdkx.h>

namespace platform::ui {

namespace {

// Only Escape and the two Enter keys are translated. Any other key keeps its GDK value, so the
// letter a arrives as 0x61.
uintptr_t VirtualKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    default:
        return keyval;
    }
}

// The dialog sees the key before the focused control does. TRUE ends the handling there; FALSE
// lets GTK pass the key on.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    Dialog* dialog = static_cast<Dialog::Native*>(data)->dialog;
    MSG msg;
    msg.message = WM_KEYDOWN;
    msg.wParam = VirtualKey(event->keyval);
    return dialog->PreTranslateMessage(msg) ? TRUE : FALSE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    // The desktop's close request (its key, window menu or taskbar entry) is delivered
    // to the window itself, as Windows sends WM_CLOSE: the dialog's cancel command by
    // default. Only what the program posts itself goes through PreTranslateMessage.
    Dialog* dialog = static_cast<Dialog::Native*>(data)->dialog;
    dialog->WindowProc(WM_CLOSE, 0, 0);
    // TRUE keeps GTK from destroying the window by default; whether it closes is up to WindowProc.
    return TRUE;
}

// Where the configure event puts the window, when it can be trusted. Under a window
// manager the window lies inside the manager's frame: the X server's own events then
// give the frame's place at the time GDK read them (while the manager is still placing a
// new window, where it first put the frame), and only the manager's synthetic events
// give the window's place. Without one, every event does.
bool PlaceIsKnown(GtkWidget* widget, const GdkEventConfigure* event) {
    if (event->send_event)
        return true;
    GdkScreen* screen = gtk_widget_get_screen(widget);
    // GDK gives the name "unknown" when no window manager is running.
    return !GDK_IS_X11_SCREEN(screen) ||
           g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "unknown") == 0;
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
    Dialog::Native* native = static_cast<Dialog::Native*>(data);
    if (!PlaceIsKnown(widget, event))
        return FALSE;
    // Compared before rect is overwritten. MoveWindow stores its target first, so the event that
    // confirms the move finds the same position and sends no second WM_MOVE. A change of size
    // alone updates rect without a message.
    const bool moved = event->x != native->rect.left || event->y != native->rect.top;
    native->rect.left = event->x;
    native->rect.top = event->y;
    native->rect.right = event->x + event->width;
    native->rect.bottom = event->y + event->height;
    if (moved)
        native->dialog->WindowProc(WM_MOVE, 0, MakePointParam(event->x, event->y));
    return FALSE;
}

gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    Dialog::Native* native = static_cast<Dialog::Native*>(data);
    // A double click also arrives as GDK_2BUTTON_PRESS; only the plain presses of the left button
    // count.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1)
        return FALSE;
    // Recorded before WindowProc runs, since the message may lead to MoveWhileButtonHeld, which
    // needs the press.
    native->pressHeld = true;
    native->pressRootX = static_cast<int>(event->x_root);
    native->pressRootY = static_cast<int>(event->y_root);
    native->pressTime = event->time;
    native->dialog->WindowProc(
        WM_LBUTTONDOWN, 1, MakePointParam(static_cast<int>(event->x), static_cast<int>(event->y)));
    return FALSE;
}

gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->button == 1)
        static_cast<Dialog::Native*>(data)->pressHeld = false;
    return FALSE;
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    Dialog::Native* native = static_cast<Dialog::Native*>(data);
    if (!native->picture && !native->keyTransparent)
        return FALSE;
    cairo_save(cr);
    // SOURCE replaces the pixels, alpha included; with the default operator, painting a
    // transparent colour would change nothing. The restore below brings the default back for the
    // controls, which GTK draws after this handler returns FALSE.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    if (native->picture) {
        cairo_set_source_surface(cr, native->picture, 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    return FALSE;
}

// Acts only when the minimised state changes. A window with an owner adjusts its own taskbar
// entry; one without brings back the pop-ups that Minimize took down.
gboolean OnWindowState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    Dialog::Native* native = static_cast<Dialog::Native*>(data);
    if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED))
        return FALSE;
    const bool iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (native->dialog->GetOwner()) {
        // An owned pop-up minimised on its own stays reachable, as Windows keeps a
        // minimised owned window on the desktop: it shows in the taskbar meanwhile.
        if (!native->iconifiedWithOwner)
            gtk_window_set_skip_taskbar_hint(GTK_WINDOW(widget), !iconified);
        return FALSE;
    }
    if (iconified)
        return FALSE;
    // The owned pop-ups went down with this window; they come back with it.
    for (Dialog::Native* popup : native->ownedPopups) {
        // Pop-ups the user minimised separately lack the flag and stay down.
        if (popup->window && popup->iconifiedWithOwner) {
            popup->iconifiedWithOwner = false;
            gtk_window_deiconify(GTK_WINDOW(popup->window));
        }
    }
    return FALSE;
}

void OnCompositedChanged(GdkScreen*, gpointer data) {
    UpdateWindowShape(*static_cast<Dialog::Native*>(data));
}

// Message boxes open now stay above every other window of the program.
void RaiseMessageBoxes() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (GTK_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(window) &&
            gtk_widget_get_window(window))
            gdk_window_raise(gtk_widget_get_window(window));
    }
    // Only the list is ours to free, not the windows in it.
    g_list_free(windows);
}

// Raised in list order, so the pop-up created last ends on top, and message boxes above that. A
// destroyed pop-up stays listed until its Dialog goes, hence the null test on its window.
void RaiseOwnedPopups(Dialog::Native& native) {
    for (Dialog::Native* popup : native.ownedPopups) {
        GdkWindow* popupWindow = popup->window ? gtk_widget_get_window(popup->window) : nullptr;
        if (popupWindow && gtk_widget_get_visible(popup->window))
            gdk_window_raise(popupWindow);
    }
    RaiseMessageBoxes();
}

// Without a window manager, giving a window the focus raises it: its owned pop-ups
// must come back above it.
gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    RaiseOwnedPopups(*static_cast<Dialog::Native*>(data));
    return FALSE;
}

// Runs from GTK's destroy signal or directly from DestroyWindow. Tasks still waiting for the first
// frame are dropped without being run.
void OnDestroyed(GtkWidget*, gpointer data) {
    Dialog::Native* native = static_cast<Dialog::Native*>(data);
    native->window = nullptr;
    native->overlay = nullptr;
    native->layout = nullptr;
    native->afterFirstFrame.clear();
}

void ForgetPopup(Dialog::Native* owner, Dialog::Native* popup) {
    auto& list = owner->ownedPopups;
    list.erase(std::remove(list.begin(), list.end(), popup), list.end());
}

} // namespace

Dialog::Dialog() : m_native(std::make_unique<Native>()) {
    m_native->dialog = this;
}

// The window goes first, while Native is still whole. Then the links in both directions are cut:
// the owner must not keep a pointer to this Native, nor the pop-ups one to this Dialog.
Dialog::~Dialog() {
    DestroyWindow();
    if (m_owner && m_owner->m_native)
        ForgetPopup(m_owner->m_native.get(), m_native.get());
    for (Native* popup : m_native->ownedPopups)
        popup->dialog->m_owner = nullptr;
    if (m_native->picture)
        cairo_surface_destroy(m_native->picture);
    if (m_native->pictureShape)
        cairo_region_destroy(m_native->pictureShape);
}

// Returns false when the window already exists, when there is no windowing, or when WM_CREATE is
// answered with -1. The window is left hidden.
bool Dialog::CreateNative(Dialog* owner) {
    if (IsCreated() || !WindowingAvailable())
        return false;
    m_owner = owner;
    Native& n = *m_native;
    n.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(n.window);
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_app_paintable(n.window, TRUE);
    // The visual has to be chosen before the window is realized. Without an RGBA visual the
    // default one stays, and UpdateWindowShape cuts the see-through parts away.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(n.window)))
        gtk_widget_set_visual(n.window, rgba);
    gtk_style_context_add_class(gtk_widget_get_style_context(n.window), "varnoq-dialog");
    if (owner && owner->m_native->window) {
        gtk_window_set_transient_for(window, GTK_WINDOW(owner->m_native->window));
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
        owner->m_native->ownedPopups.push_back(&n);
    }
    // The window holds the overlay and the overlay holds the layout, so picture buttons added to
    // the overlay lie above the layout's controls.
    n.overlay = gtk_overlay_new();
    n.layout = gtk_layout_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(n.overlay), n.layout);
    gtk_container_add(GTK_CONTAINER(n.window), n.overlay);
    gtk_widget_show(n.layout);
    gtk_widget_show(n.overlay);
    gtk_widget_add_events(n.window, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_STRUCTURE_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(n.window, "key-press-event", G_CALLBACK(OnKeyPress), &n);
    g_signal_connect(n.window, "delete-event", G_CALLBACK(OnDelete), &n);
    g_signal_connect(n.window, "configure-event", G_CALLBACK(OnConfigure), &n);
    g_signal_connect(n.window, "button-press-event", G_CALLBACK(OnButtonPress), &n);
    g_signal_connect(n.window, "button-release-event", G_CALLBACK(OnButtonRelease), &n);
    g_signal_connect(n.window, "draw", G_CALLBACK(OnDraw), &n);
    g_signal_connect(n.window, "window-state-event", G_CALLBACK(OnWindowState), &n);
    g_signal_connect(n.window, "destroy", G_CALLBACK(OnDestroyed), &n);
    g_signal_connect(n.window, "focus-in-event", G_CALLBACK(OnFocusIn), &n);
    // The screen outlives the window, so this handler does not vanish with it; DestroyWindow
    // disconnects it separately.
    g_signal_connect(gtk_widget_get_screen(n.window), "composited-changed",
                     G_CALLBACK(OnCompositedChanged), &n);
    WatchFirstFrame(n);
    // A position given to MoveWindow before creation was only stored in rect; it reaches the
    // window here.
    gtk_window_move(window, n.rect.left, n.rect.top);
    // Sent once the widgets exist, so the handler can already create controls in the window.
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return false;
    }
    return true;
}

// With the handlers disconnected the destroy signal no longer reaches OnDestroyed, so it is called
// by hand. It runs before gtk_widget_destroy, so code that runs during the destruction already
// finds no window. A second call does nothing.
void Dialog::DestroyWindow() {
    Native& n = *m_native;
    if (!n.window)
        return;
    GtkWidget* window = n.window;
    g_signal_handlers_disconnect_by_data(window, &n);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window), &n);
    OnDestroyed(window, &n);
    gtk_widget_destroy(window);
}

bool Dialog::IsCreated() const {
    return m_native->window != nullptr;
}

void Dialog::ShowWindow(bool show) {
    if (!m_native->window)
        return;
    if (!show) {
        gtk_widget_hide(m_native->window);
        return;
    }
    gtk_widget_show(m_native->window);
    // Owned pop-ups stay above their owner, and boxes above all, also where no window
    // manager keeps them there.
    RaiseOwnedPopups(*m_native);
}

void Dialog::Minimize() {
    Native& n = *m_native;
    if (!n.window)
        return;
    gtk_window_iconify(GTK_WINDOW(n.window));
    // Owned pop-ups go down with their owner, whatever the desktop does with them.
    for (Native* popup : n.ownedPopups) {
        if (popup->window && gtk_widget_get_visible(popup->window)) {
            // Set before the window is iconified, because OnWindowState reads it to tell this from
            // a pop-up minimised on its own.
            popup->iconifiedWithOwner = true;
            gtk_window_iconify(GTK_WINDOW(popup->window));
        }
    }
}

// Also works before the window exists: the place is then only stored, and no WM_MOVE is sent.
// MoveWindow(100, 50, 300, 200) gives the rect 100, 50, 400, 250; a width of 0 becomes 1.
void Dialog::MoveWindow(int x, int y, int width, int height) {
    Native& n = *m_native;
    x = ClampPosition(x);
    y = ClampPosition(y);
    width = ClampSize(width);
    height = ClampSize(height);
    const bool moved = x != n.rect.left || y != n.rect.top;
    n.rect = ScreenRect{x, y, x + width, y + height};
    if (n.window) {
        gtk_window_move(GTK_WINDOW(n.window), x, y);
        // A window that is not resizable takes its size from the size request, so the resize alone
        // would not do.
        gtk_widget_set_size_request(n.window, width, height);
        gtk_window_resize(GTK_WINDOW(n.window), width, height);
        UpdateWindowShape(n);
    }
    if (moved && n.window)
        WindowProc(WM_MOVE, 0, MakePointParam(x, y));
}

ScreenRect Dialog::GetWindowRect() const {
    return m_native->rect;
}

// Centres within the work area, which leaves out panels, using the size in rect, so the size must
// be set first. On an area 1920 wide starting at 0, a window 400 wide goes to x = 760; one wider
// than the area sticks out equally on both sides.
void Dialog::CenterWindow() {
    Native& n = *m_native;
    if (!n.window)
        return;
    GdkDisplay* display = gtk_widget_get_display(n.window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const int width = n.rect.right - n.rect.left;
    const int height = n.rect.bottom - n.rect.top;
    MoveWindow(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2, width,
               height);
}

void Dialog::SetTitle(const std::wstring& title) {
    if (!m_native->window)
        return;
    // wchar_t is 32 bits wide on Linux, so the title can be read as UCS-4. Text that cannot be
    // converted gives null, and the old title stays.
    gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(title.c_str()),
                                 static_cast<glong>(title.size()), nullptr, nullptr, nullptr);
    if (utf8)
        gtk_window_set_title(GTK_WINDOW(m_native->window), utf8);
    g_free(utf8);
}

void Dialog::SetIconResource(int resourceId) {
    if (!m_native->window)
        return;
    if (GdkPixbuf* icon = LoadResourcePixbuf(resourceId)) {
        gtk_window_set_icon(GTK_WINDOW(m_native->window), icon);
        // The window keeps its own reference to the icon; this releases the one LoadResourcePixbuf
        // gave us.
        g_object_unref(icon);
    }
}

// Takes the focus away from whichever control has it, leaving none focused in the window.
void Dialog::SetFocusToSelf() {
    if (m_native->window)
        gtk_window_set_focus(GTK_WINDOW(m_native->window), nullptr);
}

// The button was pressed on the caption and the message posted: move only while it is
// still held.
void Dialog::MoveWhileButtonHeld() {
    Native& n = *m_native;
    if (!n.window || !n.pressHeld)
        return;
    // One press starts at most one drag. The window manager may also take over the pointer, and
    // then the release need not reach OnButtonRelease.
    n.pressHeld = false;
    GdkWindow* gdkWindow = gtk_widget_get_window(n.window);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(n.window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!gdkWindow || !pointer)
        return;
    GdkModifierType mask = static_cast<GdkModifierType>(0);
    // Asks for the button's present state, since it may have been released after the flag was last
    // updated.
    gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &mask);
    if (mask & GDK_BUTTON1_MASK)
        gtk_window_begin_move_drag(GTK_WINDOW(n.window), 1, n.pressRootX, n.pressRootY,
                                   n.pressTime);
}

} // namespace platform::ui
