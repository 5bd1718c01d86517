/*
 * Puts a picture button on a dialog through GTK and swaps its picture as its state changes. Create
 * adds the button to the parent's overlay; MoveWindow and ShowWindow reach the widget only after
 * that. GTK signals carry a pointer to Native: state and focus changes end in ShowPicture, a click
 * in the parent's WindowProc. Place and visibility also go to SetControlArea, from which a
 * key-transparent dialog takes its shape. Once GTK has destroyed the widget, button is null, and
 * the methods test for that.
 */
#include "platform/linux/ui/NativeTypes.h"

namespace platform::ui {

struct BitmapButton::Native {
    BitmapButton* owner = nullptr;
    Dialog* parent = nullptr;
    GtkWidget* button = nullptr; // our reference; destroyed with us
    GtkWidget* image = nullptr;
    // We hold a reference to each loaded picture; shown only points at one of them and is never
    // released itself.
    GdkPixbuf* pictures[4] = {nullptr, nullptr, nullptr, nullptr}; // normal, pressed,
                                                                   // focused, disabled
    GdkPixbuf* shown = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

namespace {

enum PictureIndex { kNormal, kPressed, kFocused, kDisabled };

// Disabled goes before pressed, pressed before focused. A state without a picture of its own falls
// through to the next: pressed and focused, with no pressed picture, gives the focused one.
void ShowPicture(BitmapButton::Native& n) {
    if (!n.button)
        return;
    const GtkStateFlags state = gtk_widget_get_state_flags(n.button);
    GdkPixbuf* picture = n.pictures[kNormal];
    if (!gtk_widget_is_sensitive(n.button) && n.pictures[kDisabled])
        picture = n.pictures[kDisabled];
    else if ((state & GTK_STATE_FLAG_ACTIVE) && n.pictures[kPressed])
        picture = n.pictures[kPressed];
    else if (gtk_widget_is_focus(n.button) && n.pictures[kFocused])
        picture = n.pictures[kFocused];
    if (picture == n.shown)
        return;
    n.shown = picture;
    gtk_image_set_from_pixbuf(GTK_IMAGE(n.image), picture);
}

void OnStateChanged(GtkWidget*, GtkStateFlags, gpointer data) {
    ShowPicture(*static_cast<BitmapButton::Native*>(data));
}

void OnFocusChanged(GObject*, GParamSpec*, gpointer data) {
    ShowPicture(*static_cast<BitmapButton::Native*>(data));
}

void OnClicked(GtkButton*, gpointer data) {
    BitmapButton::Native& n = *static_cast<BitmapButton::Native*>(data);
    n.parent->WindowProc(WM_COMMAND, static_cast<uintptr_t>(n.owner->Id()), 0);
}

// GTK destroyed the button itself, for instance with the dialog's window. Dropping our reference
// makes button null for every later call; the image belonged to the button.
void OnDestroyed(GtkWidget*, gpointer data) {
    BitmapButton::Native& n = *static_cast<BitmapButton::Native*>(data);
    g_clear_object(&n.button);
    n.image = nullptr;
}

// The address of Native is the control's key in the dialog's area map, so the same one must be
// used to remove it.
void UpdateArea(BitmapButton::Native& n) {
    if (Dialog::Native* dialog = n.parent ? n.parent->NativeWindow() : nullptr)
        SetControlArea(*dialog, &n, n.button && gtk_widget_get_visible(n.button), n.x, n.y, n.width,
                       n.height);
}

} // namespace

BitmapButton::BitmapButton() : m_native(std::make_unique<Native>()) {
    m_native->owner = this;
}

BitmapButton::~BitmapButton() {
    Native& n = *m_native;
    if (n.button) {
        GtkWidget* button = n.button;
        // Disconnected first, or OnDestroyed would run inside gtk_widget_destroy and release the
        // reference that is released below.
        g_signal_handlers_disconnect_by_data(button, &n);
        n.button = nullptr;
        gtk_widget_destroy(button);
        g_object_unref(button);
        // If the parent's window went first, OnDestroyed has already cleared button and the parent
        // is not touched here.
        if (n.parent && n.parent->NativeWindow())
            SetControlArea(*n.parent->NativeWindow(), &n, false, 0, 0, 0, 0);
    }
    for (GdkPixbuf*& picture : n.pictures)
        g_clear_object(&picture);
}

bool BitmapButton::Create(Dialog& parent, int id) {
    Native& n = *m_native;
    Dialog::Native* dialog = parent.NativeWindow();
    if (n.button || !dialog || !dialog->overlay)
        return false;
    m_id = id;
    n.parent = &parent;
    n.button = gtk_button_new();
    // A new widget's reference is floating; sinking it makes it ours, apart from the one the
    // overlay takes.
    g_object_ref_sink(n.button);
    gtk_button_set_relief(GTK_BUTTON(n.button), GTK_RELIEF_NONE);
    gtk_style_context_add_class(gtk_widget_get_style_context(n.button), "varnoq-picture");
    n.image = gtk_image_new();
    gtk_widget_set_halign(n.image, GTK_ALIGN_START);
    gtk_widget_set_valign(n.image, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(n.button), n.image);
    gtk_widget_show(n.image);
    // Aligned to the top-left corner, the button is placed by its margins alone, which MoveWindow
    // sets to x and y.
    gtk_widget_set_halign(n.button, GTK_ALIGN_START);
    gtk_widget_set_valign(n.button, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(dialog->overlay), n.button);
    g_signal_connect(n.button, "state-flags-changed", G_CALLBACK(OnStateChanged), &n);
    g_signal_connect(n.button, "notify::is-focus", G_CALLBACK(OnFocusChanged), &n);
    g_signal_connect(n.button, "clicked", G_CALLBACK(OnClicked), &n);
    g_signal_connect(n.button, "destroy", G_CALLBACK(OnDestroyed), &n);
    return true;
}

// Replaces all four pictures. Only a missing normal picture counts as failure; the others are
// optional.
bool BitmapButton::LoadBitmaps(int normalId, int pressedId, int focusedId, int disabledId) {
    Native& n = *m_native;
    const int ids[4] = {normalId, pressedId, focusedId, disabledId};
    for (int i = 0; i < 4; ++i) {
        g_clear_object(&n.pictures[i]);
        n.pictures[i] = LoadResourcePixbuf(ids[i]);
    }
    // The old pictures are released, so the pointer is cleared to make ShowPicture set the image
    // anew.
    n.shown = nullptr;
    ShowPicture(n);
    return n.pictures[kNormal] != nullptr;
}

void BitmapButton::MoveWindow(int x, int y, int width, int height) {
    Native& n = *m_native;
    // Margins cannot be negative: a button cannot reach past the top-left corner.
    n.x = std::clamp(x, 0, 32767);
    n.y = std::clamp(y, 0, 32767);
    n.width = ClampSize(width);
    n.height = ClampSize(height);
    if (!n.button)
        return;
    gtk_widget_set_margin_start(n.button, n.x);
    gtk_widget_set_margin_top(n.button, n.y);
    gtk_widget_set_size_request(n.button, n.width, n.height);
    UpdateArea(n);
}

void BitmapButton::ShowWindow(bool show) {
    Native& n = *m_native;
    if (!n.button)
        return;
    gtk_widget_set_visible(n.button, show);
    UpdateArea(n);
}

// The button's own flag: it stays true while the dialog around it is hidden.
bool BitmapButton::IsVisible() const {
    return m_native->button && gtk_widget_get_visible(m_native->button);
}

bool BitmapButton::IsUnderCursor() const {
    const Native& n = *m_native;
    if (!n.button || !gtk_widget_get_mapped(n.button))
        return false;
    GtkWidget* toplevel = gtk_widget_get_toplevel(n.button);
    GdkWindow* topWindow = gtk_widget_get_window(toplevel);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(n.button));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!topWindow || !pointer)
        return false;
    // The window under the cursor must be this button's window, not one above it.
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (!under || gdk_window_get_toplevel(under) != topWindow)
        return false;
    int px = 0;
    int py = 0;
    gdk_window_get_device_position(topWindow, pointer, &px, &py, nullptr);
    int bx = 0;
    int by = 0;
    if (!gtk_widget_translate_coordinates(toplevel, n.button, px, py, &bx, &by))
        return false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(n.button, &allocation);
    // The far edges are outside: a button 40 wide takes bx from 0 to 39.
    return bx >= 0 && by >= 0 && bx < allocation.width && by < allocation.height;
}

// True for the focus widget of its window, even while that window is not the active one.
bool BitmapButton::HasFocus() const {
    return m_native->button && gtk_widget_is_focus(m_native->button);
}

void BitmapButton::SetFocus() {
    if (m_native->button)
        gtk_widget_grab_focus(m_native->button);
}

} // namespace platform::ui
